#include "logkit/logkit.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/module.h"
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
  if (!s.stream && !s.file->empty()) s.stream = std::fopen(s.file->c_str(), "ab");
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

}  // namespace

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
