#include "platform/ini.h"
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace platform::ini {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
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

// The whole file within the settings bound, or with `prefix` the first
// prefix bytes of a larger one.
Text readText(const std::filesystem::path& file, std::optional<std::size_t> prefix = std::nullopt) {
  Text t;
  std::string content;
  t.state = prefix ? readRegularFilePrefix(file, *prefix, &content)
                   : readRegularFile(file, kSettingsFileLimit, &content);
  if (t.state != FileRead::Read) return t;
  if (content.starts_with("\xEF\xBB\xBF")) {
    t.byteOrderMark = true;
    content.erase(0, 3);
  }
  std::istringstream in(content);
  t.lines = parseLines(in);
  return t;
}

std::vector<Line> readLines(const std::filesystem::path& file) { return readText(file).lines; }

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

// The file a write must replace: the end of a chain of symbolic links, so a
// linked settings file stays linked. None for a loop or an unreadable link.
std::optional<std::filesystem::path> writeTarget(const std::filesystem::path& file) {
  std::filesystem::path at = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const auto next = std::filesystem::read_symlink(at, ec);
    if (ec) return std::nullopt;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return std::nullopt;
}

// Written beside the file and renamed over it, with the file's own mode.
bool writeAtomically(const std::filesystem::path& file, const std::string& content) {
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  std::random_device rd;
  const auto temp = file.parent_path() / (file.filename().string() + ".tmp" + std::to_string(rd()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = !exists || ::fchmod(fd, st.st_mode & 07777) == 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && std::rename(temp.c_str(), file.c_str()) == 0) return true;
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  return false;
}

std::optional<std::string> findIn(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  const auto range = sectionRange(lines, trim(section));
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

struct Document::Lines {
  std::vector<Line> lines;
};

Document::Document(const std::filesystem::path& file) : lines_(new Lines{readLines(file)}) {}
Document::~Document() = default;

std::optional<std::string> Document::find(std::string_view section, std::string_view key) const {
  return findIn(lines_->lines, section, key);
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
  const auto range = sectionRange(lines, trim(section));
  if (!range) return out;
  for (std::size_t i = range->first; i < range->second; ++i)
    if (lines[i].kind == Line::Entry) out.emplace_back(lines[i].name);
  return out;
}

std::optional<std::string> find(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  return Document(file).find(section, key);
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
  const auto v = findIn(readText(file, maxBytes).lines, section, key);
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

  const auto target = writeTarget(file);
  if (!target) return false;
  Text read = readText(*target);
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
  for (const auto& l : out) content += l + eol;
  return writeAtomically(*target, content);
}

}  // namespace platform::ini
