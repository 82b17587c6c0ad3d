#include "platform/ini.h"
#include "platform/debug_output.h"
#include "platform/regular_file.h"
#include "descriptor_io.h"
#include "file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace platform::ini {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One line of the file as read (without its '\n'), with what it means.
struct Line {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string text;
  std::string_view name;   // section or key name, trimmed (views into text)
  std::string_view value;  // entry value, trimmed
};

std::vector<Line> parseLines(std::istream& in) {
  std::vector<Line> lines;
  std::string text;
  while (std::getline(in, text)) lines.push_back(Line{Line::Other, std::move(text), {}, {}});
  for (auto& line : lines) {
    const std::string_view t = trim(line.text);
    if (t.empty() || t.front() == ';') continue;
    if (t.front() == '[') {
      const auto close = t.find(']');
      if (close == std::string_view::npos) continue;
      line.kind = Line::Section;
      line.name = trim(t.substr(1, close - 1));
      continue;
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    line.kind = Line::Entry;
    line.name = trim(t.substr(0, eq));
    line.value = trim(t.substr(eq + 1));
  }
  return lines;
}

// The file's lines as read, and how the reading went. Only a regular file
// within the settings bound is read; a UTF-8 byte-order mark is skipped.
struct Text {
  FileRead state = FileRead::Missing;
  bool byteOrderMark = false;
  std::vector<Line> lines;
};

Text parseText(FileRead state, std::string content) {
  Text t;
  t.state = state;
  if (t.state != FileRead::Read) return t;
  if (content.starts_with("\xEF\xBB\xBF")) {
    t.byteOrderMark = true;
    content.erase(0, 3);
  }
  std::istringstream in(content);
  t.lines = parseLines(in);
  return t;
}

// Index range [first, last) of the lines belonging to the first section of that
// name (its header excluded); none when the section is not there.
std::optional<std::pair<std::size_t, std::size_t>> sectionRange(const std::vector<Line>& lines,
                                                                std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Section || !equalNoCase(lines[i].name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end].kind != Line::Section) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<std::size_t> keyLine(const std::vector<Line>& lines, std::pair<std::size_t, std::size_t> range,
                                   std::string_view key) {
  for (std::size_t i = range.first; i < range.second; ++i)
    if (lines[i].kind == Line::Entry && equalNoCase(lines[i].name, key)) return i;
  return std::nullopt;
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// What one operation's calls share: how long they waited for locks, whether a
// lock was found held past the bound, and what was given up for it.
struct SettingsOperation::State {
  std::string name;
  std::chrono::steady_clock::duration waited{};
  bool stalled = false;
  std::vector<std::string> unwritten;
};

namespace {

// Waits for a file's lock, but not for ever: a writer stopped while it held
// the lock (a debugger, a suspended process) or a program that takes it and
// never lets go must not stall every other user of the file. The bound is
// one operation's, however many calls it makes.
constexpr std::chrono::seconds kLongestTurnWait = detail::kLongestFileTurn;

thread_local SettingsOperation::State* t_operation = nullptr;

// The lock waits of one call: those of the thread's operation, or the call's own.
class Turns {
 public:
  Turns() : state_(t_operation ? t_operation : &own_) {}
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;
  SettingsOperation::State& state() { return *state_; }

  // A write given up for the lock, for the operation's report.
  void noteUnwritten(const std::filesystem::path& file, std::string_view section, std::optional<std::string_view> key) {
    std::string what = file.string() + " [" + std::string(section) + "]";
    if (key) what += " " + std::string(*key);
    auto& list = state_->unwritten;
    if (std::find(list.begin(), list.end(), what) == list.end()) list.push_back(std::move(what));
  }

 private:
  SettingsOperation::State own_;
  SettingsOperation::State* state_;
};

// Files whose lock a call found held past its bound. A reader does not wait
// for such a file again until its lock is next seen free: a read that does not
// get the lock still answers, from the file as it stands, so a lock that is
// never let go must not make every read of the file wait out the bound.
class StuckFiles {
 public:
  bool has(int fd) {
    if (!any_) return false;
    std::lock_guard lock(mutex_);
    return files_.count(idOf(fd)) != 0;
  }
  void set(int fd, bool stuck) {
    if (!stuck && !any_) return;
    const auto id = idOf(fd);
    std::lock_guard lock(mutex_);
    if (stuck)
      files_.insert(id);
    else
      files_.erase(id);
    any_ = !files_.empty();
  }

 private:
  static std::pair<dev_t, ino_t> idOf(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return {st.st_dev, st.st_ino};
  }
  std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> files_;
  std::atomic<bool> any_{false};
};

StuckFiles& stuckFiles() {
  static StuckFiles files;
  return files;
}

// The locks of a settings file: the writers' turn (flock, exclusive), and
// the readers' lock that only a writer in place takes exclusively, so readers
// wait for no writer that replaces the file by a rename.
enum class Turn { Writer, Reader, InPlace };

bool tryTurn(int fd, Turn turn) {
  return turn == Turn::Writer ? ::flock(fd, LOCK_EX | LOCK_NB) == 0 : detail::tryReadersLock(fd, turn == Turn::InPlace);
}

// Takes one of the file's locks within what the operation has left of the
// bound; once that is spent, tries once.
bool takeTurn(int fd, Turn turn, SettingsOperation::State& operation) {
  const auto tryOnce = [&] {
    if (!tryTurn(fd, turn)) return false;
    stuckFiles().set(fd, false);
    return true;
  };
  if (operation.stalled) return tryOnce();
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + (kLongestTurnWait - operation.waited);
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    if (tryOnce()) {
      operation.waited += std::chrono::steady_clock::now() - start;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      operation.waited = kLongestTurnWait;
      operation.stalled = true;
      stuckFiles().set(fd, true);
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(4000));
  }
}

// The whole file within the settings bound, or with `prefix` the first prefix
// bytes of a larger one, read under the readers' lock, shared: a writer
// writing the file in place is seen before or after, never halfway; one that
// replaces it by a rename leaves this file as it is.
Text readText(const std::filesystem::path& file, std::optional<std::size_t> prefix = std::nullopt) {
  const int fd = detail::openRegularForReading(file);
  if (fd < 0) return parseText(errno == ENOENT ? FileRead::Missing : FileRead::Unreadable, {});
  if (stuckFiles().has(fd)) {
    if (tryTurn(fd, Turn::Reader)) stuckFiles().set(fd, false);
  } else {
    Turns turns;
    takeTurn(fd, Turn::Reader, turns.state());
  }
  std::string content;
  FileRead state = detail::readAll(fd, prefix ? *prefix : kSettingsFileLimit, prefix.has_value(), content);
  ::close(fd);
  return parseText(state, std::move(content));
}

std::vector<Line> readLines(const std::filesystem::path& file) { return readText(file).lines; }

// A settings file held for one writer at a time, within the process and
// across processes: an advisory lock on the file itself. A writer that
// renamed a new file in place while this one waited has left the lock on the
// old file, so the lock is taken again on the file now there.
class WriteLock {
 public:
  // Opens the file for reading and writing (creating it when `create`), which
  // is also the check that the caller may write it in place.
  WriteLock(const std::filesystem::path& file, bool create, SettingsOperation::State& operation) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // The name is writeTarget's end of the links: a link put there since is not followed.
      fd_ = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0),
                   0666);
      if (fd_ < 0) {
        missing_ = errno == ENOENT;
        return;
      }
      if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode)) break;
      if (!takeTurn(fd_, Turn::Writer, operation)) {
        lockHeldElsewhere_ = operation.stalled;
        break;
      }
      struct stat now {};
      if (::lstat(file.c_str(), &now) == 0 && now.st_dev == st_.st_dev && now.st_ino == st_.st_ino) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        held_ = ::fstat(fd_, &st_) == 0;
        return;
      }
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool held() const { return held_; }
  bool missing() const { return missing_; }
  // Not held because another held the lock past the bound.
  bool lockHeldElsewhere() const { return lockHeldElsewhere_; }
  int fd() const { return fd_; }
  const struct stat& status() const { return st_; }

  // The file's text as the descriptor reads it, within the settings bound.
  FileRead read(std::string* text) const { return detail::readAll(fd_, kSettingsFileLimit, false, *text); }

 private:
  int fd_ = -1;
  bool held_ = false;
  bool missing_ = false;
  bool lockHeldElsewhere_ = false;
  struct stat st_ {};
};

// Over the old content in the file itself, once its readers are out: a file
// with other names (hard links) stays one file, and its owner, group, mode,
// attributes and mount stay as they are; room for the new text is made before
// an old byte is overwritten, and a write that fails over the old bytes puts
// them back.
bool writeInPlace(const std::filesystem::path& file, const WriteLock& lock, const std::string& old,
                  const std::string& content) {
  Turns turns;
  return takeTurn(lock.fd(), Turn::InPlace, turns.state()) &&
         detail::rewriteInPlace(lock.fd(), old.size(), content.data(), content.size(), &old, file) &&
         ::fsync(lock.fd()) == 0;
}

// Written beside the file and renamed over it once on disk, so a reader never
// sees half a file and a kill leaves the old text or the new; the new file
// takes the old one's owner, group, mode and attributes. Where a rename would
// lose what the file is, it is written in place instead.
bool writeReplacing(const std::filesystem::path& file, const WriteLock& lock, const std::string& old,
                    const std::string& content) {
  if (lock.status().st_nlink > 1) return writeInPlace(file, lock, old, content);
  detail::Replacement beside(file, 0600);
  switch (beside.made()) {
    case detail::Replacement::Made::Busy: return false;
    case detail::Replacement::Made::Unusable: return writeInPlace(file, lock, old, content);
    case detail::Replacement::Made::Ready: break;
  }
  // A full disk fails here, the old file untouched.
  if (!detail::writeAll(beside.fd(), content.data(), content.size())) return false;
  switch (beside.putOver(lock.fd(), &lock.status())) {
    case detail::Replacement::Put::Done: return true;
    case detail::Replacement::Put::Failed: return false;
    case detail::Replacement::Put::InPlace: break;
  }
  return writeInPlace(file, lock, old, content);
}

// The value of the key among a section's lines; none without the section.
std::optional<std::string> valueIn(const std::vector<Line>& lines,
                                   const std::optional<std::pair<std::size_t, std::size_t>>& range,
                                   std::string_view key) {
  if (!range) return std::nullopt;
  const auto at = keyLine(lines, *range, trim(key));
  if (!at) return std::nullopt;
  return std::string(unquote(lines[*at].value));
}

// GetPrivateProfileInt's reading of a value.
int toInt(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) {
    base = 16;
    s.remove_prefix(2);
  }
  // Wraps like the 32-bit arithmetic of the original call; never undefined.
  std::uint32_t result = 0;
  for (char c : s) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
      digit = static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    else
      break;
    result = result * base + digit;
  }
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

}  // namespace

// The lines, and where each section name first begins, so that a caller
// asking many keys of a large file (the registry's thousands of devices)
// does not scan the file for each.
struct Document::Lines {
  explicit Lines(std::vector<Line> read) : lines(std::move(read)) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind != Line::Section) continue;
      std::size_t end = i + 1;
      while (end < lines.size() && lines[end].kind != Line::Section) ++end;
      sections.emplace(lower(lines[i].name), std::make_pair(i + 1, end));
    }
  }
  std::optional<std::pair<std::size_t, std::size_t>> range(std::string_view section) const {
    const auto at = sections.find(lower(trim(section)));
    if (at == sections.end()) return std::nullopt;
    return at->second;
  }
  std::vector<Line> lines;
  std::map<std::string, std::pair<std::size_t, std::size_t>> sections;  // first of each name wins
};

Document::Document(const std::filesystem::path& file) : lines_(new Lines(readLines(file))) {}
Document::Document(std::unique_ptr<const Lines> lines) : lines_(std::move(lines)) {}
Document::~Document() = default;

Document Document::fromText(std::string text) {
  const FileRead state = text.size() > kSettingsFileLimit ? FileRead::Unreadable : FileRead::Read;
  return Document(std::make_unique<const Lines>(parseText(state, std::move(text)).lines));
}

std::optional<std::string> Document::find(std::string_view section, std::string_view key) const {
  return valueIn(lines_->lines, lines_->range(section), key);
}

std::string Document::getString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto v = find(section, key);
  return v ? std::move(*v) : std::string(defaultValue);
}

int Document::getInt(std::string_view section, std::string_view key, int defaultValue) const {
  const auto v = find(section, key);
  return v ? toInt(*v) : defaultValue;
}

std::vector<std::string> Document::sections() const {
  std::vector<std::string> out;
  for (const auto& line : lines_->lines)
    if (line.kind == Line::Section) out.emplace_back(line.name);
  return out;
}

std::vector<std::string> Document::keys(std::string_view section) const {
  std::vector<std::string> out;
  const auto& lines = lines_->lines;
  const auto range = lines_->range(section);
  if (!range) return out;
  for (std::size_t i = range->first; i < range->second; ++i)
    if (lines[i].kind == Line::Entry) out.emplace_back(lines[i].name);
  return out;
}

std::vector<std::pair<std::string, std::string>> Document::entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const auto& lines = lines_->lines;
  const auto range = lines_->range(section);
  if (!range) return out;
  // The first key of a name gives the value of every key of that name.
  std::unordered_map<std::string, std::string_view> first;
  for (std::size_t i = range->first; i < range->second; ++i)
    if (lines[i].kind == Line::Entry) first.emplace(lower(lines[i].name), lines[i].value);
  for (std::size_t i = range->first; i < range->second; ++i)
    if (lines[i].kind == Line::Entry)
      out.emplace_back(std::string(lines[i].name), std::string(unquote(first.at(lower(lines[i].name)))));
  return out;
}

// One key of a file read for it alone: a scan of the lines, not the index a
// document makes for many.
std::optional<std::string> find(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  const auto lines = readLines(file);
  return valueIn(lines, sectionRange(lines, trim(section)), key);
}

std::string getString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue) {
  auto v = find(file, section, key);
  return v ? std::move(*v) : std::string(defaultValue);
}

std::size_t getString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                      std::string_view defaultValue, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::string v = getString(file, section, key, defaultValue);
  const std::size_t n = std::min(v.size(), size - 1);
  std::memcpy(buffer, v.data(), n);
  buffer[n] = '\0';
  return n;
}

int getInt(const std::filesystem::path& file, std::string_view section, std::string_view key, int defaultValue) {
  const auto v = find(file, section, key);
  return v ? toInt(*v) : defaultValue;
}

int getIntBounded(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  int defaultValue, std::size_t maxBytes) {
  const auto lines = readText(file, maxBytes).lines;
  const auto v = valueIn(lines, sectionRange(lines, trim(section)), key);
  return v ? toInt(*v) : defaultValue;
}

std::vector<std::string> sections(const std::filesystem::path& file) { return Document(file).sections(); }

std::vector<std::string> keys(const std::filesystem::path& file, std::string_view section) {
  return Document(file).keys(section);
}

bool writeString(const std::filesystem::path& file, std::string_view section, std::optional<std::string_view> key,
                 std::optional<std::string_view> value) {
  section = trim(section);
  if (section.empty() || hasLineBreak(section) || section.find_first_of("[]") != std::string_view::npos)
    return false;
  if (key) {
    key = trim(*key);
    if (key->empty() || hasLineBreak(*key) || key->find('=') != std::string_view::npos || key->front() == ';' ||
        key->front() == '[')
      return false;
  }
  if (value && hasLineBreak(*value)) return false;

  const auto target = detail::writeTarget(file);
  if (!target) return false;
  // Only a write that sets a value may create the file.
  Turns turns;
  const WriteLock lock(*target, key && value, turns.state());
  if (lock.missing()) return !(key && value);
  if (!lock.held()) {
    if (lock.lockHeldElsewhere()) turns.noteUnwritten(*target, section, key);
    return false;
  }
  std::string old;
  const FileRead state = lock.read(&old);
  Text read = parseText(state, old);
  // A file that is there but cannot be read is not replaced by what little we know of it.
  if (read.state == FileRead::Unreadable) return false;
  auto& lines = read.lines;
  const bool crlf = !lines.empty() && !lines.front().text.empty() && lines.front().text.back() == '\r';
  const std::string eol = crlf ? "\r\n" : "\n";
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  for (auto& l : lines) {
    if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
  }

  const auto range = sectionRange(lines, section);
  auto copyAll = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out.push_back(lines[i].text);
  };

  if (!key) {
    if (!range) return true;  // nothing to delete
    copyAll(0, range->first - 1);
    copyAll(range->second, lines.size());
  } else if (!value) {
    if (!range) return true;
    const auto at = keyLine(lines, *range, *key);
    if (!at) return true;
    copyAll(0, *at);
    copyAll(*at + 1, lines.size());
  } else {
    const std::string entry = std::string(*key) + "=" + std::string(*value);
    if (!range) {
      copyAll(0, lines.size());
      out.push_back("[" + std::string(section) + "]");
      out.push_back(entry);
    } else if (const auto at = keyLine(lines, *range, *key)) {
      copyAll(0, *at);
      out.push_back(entry);
      copyAll(*at + 1, lines.size());
    } else {
      // After the section's last non-blank line, so trailing blank lines keep
      // separating it from the next section.
      std::size_t insertAt = range->second;
      while (insertAt > range->first && trim(lines[insertAt - 1].text).empty()) --insertAt;
      copyAll(0, insertAt);
      out.push_back(entry);
      copyAll(insertAt, lines.size());
    }
  }

  std::string content = read.byteOrderMark ? "\xEF\xBB\xBF" : "";
  for (const auto& l : out) {
    content += l + eol;
    // Past the bound the file would read as empty: the write is refused and the file kept.
    if (content.size() > kSettingsFileLimit) return false;
  }
  return writeReplacing(*target, lock, old, content);
}

SettingsOperation::SettingsOperation(std::string_view name) {
  if (t_operation) {
    state_ = t_operation;
    return;
  }
  own_ = std::make_unique<State>();
  own_->name = name;
  state_ = own_.get();
  t_operation = state_;
}

SettingsOperation::~SettingsOperation() {
  if (!own_) return;
  t_operation = nullptr;
  if (own_->unwritten.empty()) return;
  std::string text = own_->name + ": settings not written, their file's lock was held elsewhere past " +
                     std::to_string(kLongestTurnWait.count()) + " s:";
  for (const auto& setting : own_->unwritten) text += "\n  " + setting;
  outputDebugString(text + "\n");
}

std::vector<std::string> SettingsOperation::unwritten() const { return state_->unwritten; }

}  // namespace platform::ini
