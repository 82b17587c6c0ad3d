#include "logkit/logkit.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/module.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace logkit {
namespace {

struct Counter {
  std::int64_t started = 0;
  std::int64_t total = 0;
  std::int64_t calls = 0;
};

struct State {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;  // none until first use
  std::FILE* stream = nullptr;
  bool capturing = false;
  std::vector<Record> records;
  std::array<Counter, kCounters> counters{};
  std::map<std::int32_t, std::int32_t> sequences;

  ~State() {
    if (stream) std::fclose(stream);
  }
};

State& state() {
  static State s;
  return s;
}

std::filesystem::path defaultFile() {
  if (const char* env = std::getenv("LOGKIT_LOG_FILE")) return env;
  static const int marker = 0;
  const auto self = platform::modulePathOf(&marker);
  return (self.empty() ? std::filesystem::current_path() : self.parent_path()) / "Logkit64.log";
}

std::string narrow(const wchar_t* text) {
  if (!text) return {};
  auto s = platform::wideToUtf8(text);
  return s ? *s : std::string("<invalid text>");
}

std::wstring copyOf(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Writes one line (the text's own trailing line break dropped) and keeps the
// record when capturing. Caller holds no lock.
void emit(Record record) {
  auto& s = state();
  std::string body = narrow(record.text.c_str());
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();

  char stamp[64];
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));

  std::string lineText = std::string(stamp) + " [" + record.channel + "]";
  if (!record.category.empty()) lineText += " " + narrow(record.category.c_str());
  if (!record.source.empty())
    lineText += " " + narrow(record.source.c_str()) + "(" + std::to_string(record.line) + ")";
  for (auto n : record.numbers) lineText += " " + std::to_string(n);
  lineText += " " + body + "\n";

  std::lock_guard lock(s.mutex);
  if (!s.file) s.file = defaultFile();
  // Only a regular file: a FIFO or a device in its place would stall or swallow every line.
  if (!s.stream && !s.file->empty())
    s.stream = platform::openRegularFileForWriting(*s.file, platform::FileWrite::Append);
  if (s.stream) {
    std::fwrite(lineText.data(), 1, lineText.size(), s.stream);
    std::fflush(s.stream);
  }
  if (s.capturing) s.records.push_back(std::move(record));
}

Counter* counterAt(std::int32_t n) {
  if (n < 0 || n >= kCounters) return nullptr;
  return &state().counters[static_cast<std::size_t>(n)];
}

// Pads a converted field to its width (left-aligned with '-').
std::wstring padded(std::wstring body, int width, bool left) {
  if (width > 0 && body.size() < static_cast<std::size_t>(width)) {
    const std::wstring fill(static_cast<std::size_t>(width) - body.size(), L' ');
    body = left ? body + fill : fill + body;
  }
  return body;
}

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

std::wstring formatWide(const wchar_t* format, va_list args) {
  if (!format) return {};
  va_list ap;
  va_copy(ap, args);
  std::wstring out;
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') {
      out += *p;
      continue;
    }
    const wchar_t* start = p++;
    if (*p == L'%') {
      out += L'%';
      continue;
    }
    std::string flags;
    while (*p && std::wcschr(L"-+ #0", *p)) flags += static_cast<char>(*p++);
    const bool left = flags.find('-') != std::string::npos;
    int width = -1;
    if (*p == L'*') {
      width = va_arg(ap, int);
      ++p;
    } else if (std::iswdigit(*p)) {
      width = 0;
      while (std::iswdigit(*p)) width = width * 10 + (*p++ - L'0');
    }
    int precision = -1;
    if (*p == L'.') {
      ++p;
      precision = 0;
      if (*p == L'*') {
        precision = va_arg(ap, int);
        ++p;
      } else {
        while (std::iswdigit(*p)) precision = precision * 10 + (*p++ - L'0');
      }
    }
    // Length: h, hh, l, ll, L, w, z, j, t, I, I32, I64.
    enum class Len { none, hh, h, l, ll, big, i32, longDouble } len = Len::none;
    bool narrowText = false;
    if (*p == L'h') {
      ++p;
      len = Len::h;
      narrowText = true;
      if (*p == L'h') ++p, len = Len::hh;
    } else if (*p == L'l') {
      ++p;
      len = Len::l;
      if (*p == L'l') ++p, len = Len::ll;
    } else if (*p == L'w') {
      ++p;
    } else if (*p == L'L') {
      ++p;
      len = Len::longDouble;
    } else if (*p == L'z' || *p == L'j' || *p == L't') {
      ++p;
      len = Len::big;
    } else if (*p == L'I') {
      ++p;
      if (p[0] == L'6' && p[1] == L'4') p += 2, len = Len::big;
      else if (p[0] == L'3' && p[1] == L'2') p += 2, len = Len::i32;
      else len = Len::big;
    }
    const wchar_t conv = *p;
    if (!conv) {
      out.append(start);
      break;
    }
    std::string conversion = "%" + flags;
    if (width >= 0) conversion += std::to_string(width);
    if (precision >= 0) conversion += "." + std::to_string(precision);
    char buf[512];
    switch (conv) {
      case L'd':
      case L'i': {
        long long v = 0;
        if (len == Len::ll || len == Len::big) v = va_arg(ap, long long);
        else if (len == Len::l) v = va_arg(ap, long);
        else v = va_arg(ap, int);
        if (len == Len::h) v = static_cast<short>(v);
        if (len == Len::hh) v = static_cast<signed char>(v);
        std::snprintf(buf, sizeof buf, (conversion + "lld").c_str(), v);
        out += widen(buf);
        break;
      }
      case L'u':
      case L'o':
      case L'x':
      case L'X': {
        unsigned long long v = 0;
        if (len == Len::ll || len == Len::big) v = va_arg(ap, unsigned long long);
        else if (len == Len::l) v = va_arg(ap, unsigned long);
        else v = va_arg(ap, unsigned int);
        if (len == Len::h) v = static_cast<unsigned short>(v);
        if (len == Len::hh) v = static_cast<unsigned char>(v);
        std::snprintf(buf, sizeof buf, (conversion + "ll" + static_cast<char>(conv)).c_str(), v);
        out += widen(buf);
        break;
      }
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
      case L'a':
      case L'A': {
        if (len == Len::longDouble) {
          const long double v = va_arg(ap, long double);
          std::snprintf(buf, sizeof buf, (conversion + "L" + static_cast<char>(conv)).c_str(), v);
        } else {
          const double v = va_arg(ap, double);
          std::snprintf(buf, sizeof buf, (conversion + static_cast<char>(conv)).c_str(), v);
        }
        out += widen(buf);
        break;
      }
      case L'p': {
        const void* v = va_arg(ap, void*);
        std::snprintf(buf, sizeof buf, (conversion + "p").c_str(), v);
        out += widen(buf);
        break;
      }
      case L'c':
      case L'C': {
        std::wstring one;
        if (conv == L'C' || narrowText) one += static_cast<wchar_t>(static_cast<unsigned char>(va_arg(ap, int)));
        else one += static_cast<wchar_t>(va_arg(ap, wint_t));
        out += padded(one, width, left);
        break;
      }
      case L's':
      case L'S': {
        std::wstring text;
        if (conv == L'S' || narrowText) {
          const char* v = va_arg(ap, const char*);
          if (!v) text = L"(null)";
          else if (auto w = platform::utf8ToWide(v)) text = *w;
          else text = widen(v);
        } else {
          const wchar_t* v = va_arg(ap, const wchar_t*);
          text = v ? std::wstring(v) : std::wstring(L"(null)");
        }
        if (precision >= 0 && text.size() > static_cast<std::size_t>(precision))
          text.resize(static_cast<std::size_t>(precision));
        out += padded(text, width, left);
        break;
      }
      case L'n':
        (void)va_arg(ap, void*);  // never written through
        break;
      default:
        out.append(start, p + 1);
        break;
    }
  }
  va_end(ap);
  return out;
}

void startCapture() {
  std::lock_guard lock(state().mutex);
  state().capturing = true;
  state().records.clear();
}

void stopCapture() {
  std::lock_guard lock(state().mutex);
  state().capturing = false;
  state().records.clear();
}

std::vector<Record> captured() {
  std::lock_guard lock(state().mutex);
  return state().records;
}

void setLogFile(const std::filesystem::path& file) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.stream) std::fclose(s.stream);
  s.stream = nullptr;
  s.file = file;
}

std::filesystem::path logFile() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.file) s.file = defaultFile();
  return *s.file;
}

}  // namespace logkit

using logkit::Record;

extern "C" {

void OutputDebugLog(const wchar_t* text) { logkit::emit(Record{"debug", logkit::copyOf(text), {}, {}, 0, {}}); }

void LogTraceStdF(const wchar_t* text, const wchar_t* category, const wchar_t* source, std::uint32_t line) {
  logkit::emit(Record{"trace", logkit::copyOf(text), logkit::copyOf(category), logkit::copyOf(source), line, {}});
}

void LogTraceV(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  auto text = logkit::formatWide(format, args);
  va_end(args);
  logkit::emit(Record{"trace", std::move(text), {}, {}, 0, {}});
}

void LogTraceStdV(const wchar_t* format, const wchar_t* category, const wchar_t* source, std::int32_t line,
                  ...) {
  va_list args;
  va_start(args, line);
  auto text = logkit::formatWide(format, args);
  va_end(args);
  logkit::emit(Record{"trace", std::move(text), logkit::copyOf(category), logkit::copyOf(source),
                      static_cast<std::uint32_t>(line), {}});
}

void _log_comm(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b, std::int32_t c,
               std::int64_t d) {
  logkit::emit(Record{"comm", logkit::copyOf(text), {}, {}, 0, {id, a, b, c, d}});
}

void _log_error(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b, std::int64_t c) {
  logkit::emit(Record{"error", logkit::copyOf(text), {}, {}, 0, {id, a, b, c}});
}

void _log_ui(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b, std::int32_t c, std::int32_t d,
             std::int64_t e) {
  logkit::emit(Record{"ui", logkit::copyOf(text), {}, {}, 0, {id, a, b, c, d, e}});
}

void _log_loginfo(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b) {
  logkit::emit(Record{"info", logkit::copyOf(text), {}, {}, 0, {id, a, b}});
}

void CycleStart(std::int32_t counter) {
  std::lock_guard lock(logkit::state().mutex);
  if (auto* c = logkit::counterAt(counter)) c->started = platform::performanceCounter();
}

void CycleEnd(std::int32_t counter) {
  std::lock_guard lock(logkit::state().mutex);
  if (auto* c = logkit::counterAt(counter)) {
    c->total += platform::performanceCounter() - c->started;
    ++c->calls;
  }
}

std::int64_t GetCallCount(std::int32_t counter) {
  std::lock_guard lock(logkit::state().mutex);
  const auto* c = logkit::counterAt(counter);
  return c ? c->calls : 0;
}

double CycleToTimeSpan(std::int64_t ticks) { return platform::ticksToMilliseconds(ticks); }

double GetCycleTimeSpan(std::int32_t counter) {
  std::lock_guard lock(logkit::state().mutex);
  const auto* c = logkit::counterAt(counter);
  return c ? platform::ticksToMilliseconds(c->total) : 0.0;
}

void ResetAll() {
  std::lock_guard lock(logkit::state().mutex);
  logkit::state().counters = {};
  logkit::state().sequences.clear();
}

std::int32_t ReadCoverSequence(std::int32_t sequence) {
  std::lock_guard lock(logkit::state().mutex);
  const auto& seq = logkit::state().sequences;
  const auto it = seq.find(sequence);
  return it == seq.end() ? 1 : it->second;
}

void WriteCoverSequence(std::int32_t sequence, std::int32_t value) {
  std::lock_guard lock(logkit::state().mutex);
  logkit::state().sequences[sequence] = value;
}

}  // extern "C"
