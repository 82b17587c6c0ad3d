// Every file the system opens goes through the platform's bounded reader and
// safe writer (regular_file.h, ini.h): a scan of the production sources for
// every other way to open a file. A place not on the short list below fails
// the test, so a new stream, fopen or library open outside the platform
// layer is seen the day it is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The ways to open a file, by the name a finding shows.
constexpr const char* kStream = "C++ file stream";
constexpr const char* kCStream = "C stream open";
constexpr const char* kPosix = "POSIX open";
constexpr const char* kLibrary = "library open";

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The doors a line of code opens, one name for each place: names of the
// calls and types that open files, as whole words; a call only where it is
// called (not a member of another class, not a declaration of a name alike).
std::vector<const char*> doorsIn(const std::string& code) {
  static const std::set<std::string> streams = {"ifstream", "ofstream", "fstream", "filebuf",
                                                "wifstream", "wofstream", "wfstream", "wfilebuf"};
  static const std::set<std::string> cStreams = {"fopen", "fopen64", "freopen", "fdopen", "tmpfile", "popen"};
  static const std::set<std::string> posix = {"open", "open64", "openat", "creat"};
  static const std::set<std::string> library = {
      "avformat_open_input", "avio_open", "avio_open2", "zip_open", "cmsOpenProfileFromFile", "cmsSaveProfileToFile",
      "load_file", "save_file", "load_verify_file", "use_certificate_file", "use_certificate_chain_file",
      "use_private_key_file", "stbi_load", "stbi_loadf", "stbi_write_png", "stbi_write_jpg", "stbi_write_bmp",
      "stbi_write_tga", "stbi_write_hdr", "TIFFOpen", "copy_file", "dlopen", "shm_open", "mkfifo"};
  static const char* const sinks[] = {"rotating_file_sink", "basic_file_sink", "daily_file_sink"};
  std::vector<const char*> found;
  const std::size_t first = code.find_first_not_of(" \t");
  if (first != std::string::npos && code.compare(first, 1, "#") == 0) return found;  // includes name no door
  for (std::size_t i = 0; i < code.size();) {
    if (!isWordChar(code[i]) || (i > 0 && isWordChar(code[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && isWordChar(code[end])) ++end;
    const std::string word = code.substr(i, end - i);
    std::size_t next = code.find_first_not_of(" \t", end);
    const char after = next == std::string::npos ? '\0' : code[next];
    // What stands before: a member access or another class's name makes it no door.
    std::size_t before = i;
    std::string scope;
    if (before >= 2 && code.compare(before - 2, 2, "::") == 0) {
      std::size_t s0 = before - 2;
      while (s0 > 0 && isWordChar(code[s0 - 1])) --s0;
      scope = code.substr(s0, before - 2 - s0);
      before = s0;
    }
    const bool member = (before >= 1 && code[before - 1] == '.') || (before >= 2 && code.compare(before - 2, 2, "->") == 0);
    const bool free = !member && (scope.empty() || scope == "std");
    if (streams.count(word)) found.push_back(kStream);
    else if (cStreams.count(word) && after == '(' && free) found.push_back(kCStream);
    else if (posix.count(word) && after == '(' && free &&
             (code.find("O_RDONLY", end) != std::string::npos || code.find("O_WRONLY", end) != std::string::npos ||
              code.find("O_RDWR", end) != std::string::npos || code.find("O_CREAT", end) != std::string::npos))
      found.push_back(kPosix);
    else if (library.count(word) && after == '(') found.push_back(kLibrary);
    else
      for (const char* sink : sinks)
        if (word.rfind(sink, 0) == 0 && (after == '(' || after == '<' || after == '>')) found.push_back(kLibrary);
    i = end;
  }
  return found;
}

// Folders that hold no production code, or are the doors themselves.
bool outsideTheScan(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  // The platform layer is where the doors are; the developer tools (the
  // loopback cloud endpoint), the build and install scripts and the
  // benchmarks are not part of what is delivered.
  if (top == "platform" || top == "tools" || top == "scripts" || top == "bench" || top == "build" ||
      top.front() == '.')
    return true;
  // Tests and what only tests use: their fixtures, the fuzzing harnesses and
  // the GenApi stand-in's probe program, which the tests drive.
  for (const auto& part : relative)
    if (part == "tests" || part == "testkit" || part == "fuzz" || part == "probe") return true;
  return false;
}

bool isSource(const fs::path& file) {
  static const std::set<std::string> kinds = {".c", ".cc", ".cpp", ".cu", ".h", ".hpp", ".inc"};
  return kinds.count(file.extension().string()) != 0;
}

// The line without what follows "//" outside a string, and without block
// comments (`inComment` carries one from line to line).
std::string codeOf(const std::string& line, bool& inComment) {
  std::string code;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (inComment) {
      if (line.compare(i, 2, "*/") == 0) {
        inComment = false;
        ++i;
      }
      continue;
    }
    if (!inString && line.compare(i, 2, "//") == 0) break;
    if (!inString && line.compare(i, 2, "/*") == 0) {
      inComment = true;
      ++i;
      continue;
    }
    if (!inString && line[i] == '\'') {  // a character literal, quote marks and all
      const std::size_t end = line.find('\'', i + (line.compare(i, 2, "'\\") == 0 ? 3 : 2));
      if (end == std::string::npos) break;
      code += line.substr(i, end - i + 1);
      i = end;
      continue;
    }
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) inString = !inString;
    code += line[i];
  }
  return code;
}

// Where a door is opened outside the platform layer, and why it may be.
struct Allowed {
  const char* file;
  const char* door;
  int count;
  const char* reason;
};

const std::vector<Allowed>& allowed() {
  static const std::vector<Allowed> list = {
      {"camsdk/src/recording/vcavir.cpp", "library open", 1,
       "FFmpeg's own output: the AVI muxer writes the recording through its own I/O layer"},
      {"moviewriter/src/qelmarwen.cpp", "library open", 1,
       "FFmpeg's own output: the movie writer's muxer writes its file through its own I/O layer"},
      {"bridge/src/logging.cpp", "library open", 1,
       "spdlog writes and rotates the bridge's log itself, once the platform's writer has checked the file"},
      {"boardlayer/src/movie_reader.cpp", "library open", 1,
       "FFmpeg demuxes the test-pattern movie from a stream over the platform's reader; it opens no file itself"},
      {"cameraapi/src/export_gen.cpp", "C++ file stream", 2,
       "a build-time program that writes the library's export map and definition file; not delivered"},
  };
  return list;
}

struct Finding {
  std::string file, door;
  std::vector<std::string> lines;
};

std::vector<Finding> scan(const fs::path& root) {
  std::map<std::pair<std::string, std::string>, Finding> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), root);
    if (it->is_directory() && outsideTheScan(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !isSource(it->path()) || outsideTheScan(relative)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string line;
    bool inComment = false;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string code = codeOf(line, inComment);
      for (const char* door : doorsIn(code)) {
        auto& f = found[{relative.generic_string(), door}];
        f.file = relative.generic_string();
        f.door = door;
        f.lines.push_back(std::to_string(number) + ": " + line);
      }
    }
  }
  std::vector<Finding> out;
  for (auto& [key, f] : found) out.push_back(std::move(f));
  return out;
}

const fs::path kSourceDir = QZ_SOURCE_DIR;

TEST(FileDoors, TheSourceTreeIsThere) {
  // Without it the scan below would pass over nothing.
  ASSERT_TRUE(fs::is_regular_file(kSourceDir / "platform" / "include" / "platform" / "regular_file.h")) << kSourceDir;
  ASSERT_TRUE(fs::is_directory(kSourceDir / "camsdk" / "src")) << kSourceDir;
}

// Every place that opens a file outside the platform layer is on the list,
// with no more opens than the list gives; and every entry of the list is
// still needed, so the list stays as short as the code allows.
TEST(FileDoors, EveryFileOpenOutsideThePlatformIsOnTheList) {
  const auto findings = scan(kSourceDir);
  ASSERT_FALSE(findings.empty()) << "the scan found nothing: the patterns no longer match anything";
  std::set<std::pair<std::string, std::string>> listed;
  for (const auto& a : allowed()) listed.insert({a.file, a.door});
  for (const auto& f : findings) {
    const auto entry = std::find_if(allowed().begin(), allowed().end(),
                                    [&](const Allowed& a) { return f.file == a.file && f.door == a.door; });
    std::ostringstream where;
    for (const auto& l : f.lines) where << "\n  " << f.file << ":" << l;
    if (entry == allowed().end()) {
      ADD_FAILURE() << f.door << " outside the platform's reader and writer:" << where.str()
                    << "\nOpen the file through platform/regular_file.h (or ini.h), or list it here with its reason.";
      continue;
    }
    EXPECT_LE(static_cast<int>(f.lines.size()), entry->count)
        << "more " << f.door << "s than listed (" << entry->reason << "):" << where.str();
    EXPECT_GE(static_cast<int>(f.lines.size()), entry->count)
        << "fewer " << f.door << "s than listed: shorten the list's entry" << where.str();
    listed.erase({f.file, f.door});
  }
  for (const auto& [file, door] : listed) ADD_FAILURE() << "listed but no longer found: " << file << " (" << door << ")";
}

// The scan itself sees what it must: each door in a line of code, none in a
// comment, none in a declaration that merely shares a name.
TEST(FileDoors, TheScanTellsCodeFromComments) {
  const struct {
    const char* line;
    bool found;
  } cases[] = {
      {"  std::ifstream in(path);", true},
      {"  std::FILE* f = std::fopen(name, \"wb\");", true},
      {"  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);", true},
      {"  Profile p(cmsOpenProfileFromFile(file, \"r\"));", true},
      {"  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, size, 3);", true},
      {"  // std::ifstream in(path);", false},
      {"  /* fopen(name, \"r\") */ int x = 0;", false},
      {"  virtual bool open(const std::string& cameraId, std::string* err) = 0;", false},
      {"  m_hDevice = platform::DeviceHandle::open(path);", false},
      {"  if (!camera.open(cameraId, &err)) return;", false},
      {"  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name, 0));", false},
      {"#include <spdlog/sinks/rotating_file_sink.h>", false},
      {"  if (c == '\"') return fopen(x, \"r\");  // a quote mark, then a call", true},
      {"  Foo::fopen(name);", false},
  };
  for (const auto& c : cases) {
    bool inComment = false;
    EXPECT_EQ(!doorsIn(codeOf(c.line, inComment)).empty(), c.found) << c.line;
  }
}

}  // namespace
