// Every file the system opens goes through the platform's bounded reader and
// safe writer (regular_file.h, ini.h): a scan of the production sources for
// every other way to open a file. A place not on the short list below fails
// the test, so a new stream, fopen or library open outside the platform
// layer is seen the day it is written. The platform layer is scanned too,
// its own doors listed.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The ways to open a file, by the name a finding shows.
constexpr const char* kStream = "C++ file stream";
constexpr const char* kCStream = "C stream open";
constexpr const char* kPosix = "POSIX open";
constexpr const char* kTemporary = "temporary file";
constexpr const char* kLibrary = "library open";

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments, the insides of string and character literals and
// #include lines blanked, line ends kept: what is left is code, and a door's
// name in a comment, a text or a header's name is no door.
std::string codeOf(const std::string& text) {
  std::string code = text;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < code.size(); ++i)
      if (code[i] != '\n') code[i] = ' ';
  };
  std::size_t i = 0;
  bool lineStart = true;
  while (i < text.size()) {
    const char c = text[i];
    if (lineStart) {
      const std::size_t first = text.find_first_not_of(" \t", i);
      if (first != std::string::npos && text[first] == '#') {
        const std::size_t word = text.find_first_not_of(" \t", first + 1);
        if (word != std::string::npos && text.compare(word, 7, "include") == 0) {
          const std::size_t end = std::min(text.find('\n', word), text.size());
          blank(i, end);
          i = end;
          continue;
        }
      }
    }
    lineStart = c == '\n';
    if (text.compare(i, 2, "//") == 0) {
      const std::size_t end = std::min(text.find('\n', i), text.size());
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? text.size() : close + 2;
      blank(i, end);
      i = end;
    } else if (c == '"' && i > 0 && text[i - 1] == 'R' && (i < 2 || !isWordChar(text[i - 2]) ||
                                                          text[i - 2] == 'u' || text[i - 2] == 'U' ||
                                                          text[i - 2] == 'L' || text[i - 2] == '8')) {
      // A raw string: R"delimiter( ... )delimiter".
      const std::size_t open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 1, open == std::string::npos ? 0 : open - i - 1) + "\"";
      const std::size_t at = open == std::string::npos ? std::string::npos : text.find(close, open);
      const std::size_t end = at == std::string::npos ? text.size() : at + close.size();
      blank(i + 1, end - 1);
      i = end;
    } else if (c == '"' || (c == '\'' && !(i > 0 && isWordChar(text[i - 1]) && [&] {
                              // A digit separator (1'000) is no character literal.
                              std::size_t s = i;
                              while (s > 0 && isWordChar(text[s - 1])) --s;
                              return std::isdigit(static_cast<unsigned char>(text[s])) != 0;
                            }()))) {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return code;
}

// Names that open a file wherever they stand in code: the stream classes,
// the C library's openers, the temporary files, and libraries' calls that
// open a path they are given. Each is a door as a call, through a pointer or
// in a macro alike.
const std::map<std::string, const char*>& namedDoors() {
  static const std::map<std::string, const char*> doors = [] {
    std::map<std::string, const char*> d;
    for (const char* n : {"ifstream", "ofstream", "fstream", "filebuf", "wifstream", "wofstream", "wfstream",
                          "wfilebuf", "basic_ifstream", "basic_ofstream", "basic_fstream", "basic_filebuf"})
      d[n] = kStream;
    for (const char* n : {"fopen", "fopen64", "freopen", "freopen64", "fdopen", "popen", "fopen_s", "_wfopen",
                          "_wfopen_s", "_fsopen", "_wfsopen"})
      d[n] = kCStream;
    for (const char* n : {"open64", "openat", "openat64", "openat2", "creat", "creat64", "_open", "_wopen",
                          "_sopen", "_sopen_s", "_wsopen_s", "CreateFile", "CreateFileA", "CreateFileW", "OpenFile"})
      d[n] = kPosix;
    for (const char* n : {"tmpfile", "tmpfile64", "tmpnam", "tmpnam_r", "tempnam", "mktemp", "mkstemp", "mkstemps",
                          "mkostemp", "mkostemps", "mkstemp64"})
      d[n] = kTemporary;
    for (const char* n : {
             // FFmpeg, libzip, libtiff, dynamic loading, shared memory, FIFOs
             "avformat_open_input", "avio_open", "avio_open2", "av_file_map", "zip_open", "TIFFOpen", "TIFFOpenW",
             "TIFFOpenExt", "dlopen", "dlmopen", "shm_open", "mkfifo", "mkfifoat", "mknod", "mknodat",
             // stb_image and stb_image_write
             "stbi_load", "stbi_load_16", "stbi_loadf", "stbi_info", "stbi_is_hdr", "stbi_is_16_bit",
             "stbi_write_png", "stbi_write_jpg", "stbi_write_bmp", "stbi_write_tga", "stbi_write_hdr",
             // OpenSSL
             "BIO_new_file", "BIO_read_filename", "BIO_write_filename", "BIO_append_filename", "BIO_rw_filename",
             "SSL_CTX_load_verify_locations", "SSL_CTX_load_verify_file", "SSL_CTX_load_verify_dir",
             "SSL_CTX_load_verify_store", "SSL_CTX_set_default_verify_paths", "SSL_CTX_set_default_verify_file",
             "SSL_CTX_set_default_verify_dir", "SSL_CTX_use_certificate_file", "SSL_CTX_use_certificate_chain_file",
             "SSL_CTX_use_PrivateKey_file", "SSL_CTX_use_RSAPrivateKey_file", "SSL_use_certificate_file",
             "SSL_use_certificate_chain_file", "SSL_use_PrivateKey_file", "SSL_use_RSAPrivateKey_file",
             "SSL_load_client_CA_file", "SSL_add_file_cert_subjects_to_stack", "SSL_add_dir_cert_subjects_to_stack",
             "X509_LOOKUP_load_file", "X509_load_cert_file", "X509_load_crl_file", "X509_load_cert_crl_file",
             "X509_STORE_load_locations", "X509_STORE_load_file", "X509_STORE_load_path", "X509_STORE_set_default_paths",
             "OSSL_STORE_open", "CONF_modules_load_file", "NCONF_load", "RAND_load_file", "RAND_write_file",
             // libpng's and TurboJPEG's path readers and writers
             "png_image_begin_read_from_file", "png_image_write_to_file", "tjLoadImage", "tjSaveImage",
             "tj3LoadImage8", "tj3LoadImage12", "tj3LoadImage16", "tj3SaveImage8", "tj3SaveImage12",
             "tj3SaveImage16"})
      d[n] = kLibrary;
    return d;
  }();
  return doors;
}

// Library calls of names too common to count wherever they stand (members of
// pugixml's documents, Boost.Asio's TLS context, std::filesystem): doors where
// they are called.
const std::set<std::string>& calledDoors() {
  static const std::set<std::string> doors = {
      "load_file", "save_file", "load_verify_file", "add_verify_path", "use_certificate_file",
      "use_certificate_chain_file", "use_private_key_file", "use_rsa_private_key_file", "use_tmp_dh_file",
      "copy_file", "imread", "imwrite", "imreadmulti"};
  return doors;
}

// Families of library names: spdlog's file sinks and the loggers made on
// them, and Little CMS's calls that read or write a named file.
bool isLibraryFamily(const std::string& word) {
  for (const char* prefix : {"rotating_file_sink", "basic_file_sink", "daily_file_sink", "hourly_file_sink",
                             "simple_file_sink", "basic_logger_", "rotating_logger_", "daily_logger_", "hourly_logger_"})
    if (word.rfind(prefix, 0) == 0) return true;
  return word.rfind("cms", 0) == 0 &&
         (word.find("FromFile") != std::string::npos || word.find("ToFile") != std::string::npos);
}

bool isKeyword(const std::string& word) {
  static const std::set<std::string> keywords = {"return", "co_return", "co_await", "co_yield", "throw", "case",
                                                 "else",   "do",        "not",      "and",      "or",    "sizeof",
                                                 "decltype", "noexcept"};
  return keywords.count(word) != 0;
}

struct Door {
  int line;
  const char* kind;
};

// How many arguments the call whose '(' stands at `open` passes.
int argumentsOf(const std::string& code, std::size_t open) {
  int depth = 0, commas = 0;
  bool any = false;
  for (std::size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return any ? commas + 1 : 0;
    } else if (c == ',' && depth == 1) {
      ++commas;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      any = true;
    }
  }
  return any ? commas + 1 : 0;
}

// The doors a text of code opens (see codeOf), with the line each is on:
// names of the calls and types that open files, as whole words, wherever
// they stand but as another class's member or name; POSIX's open where it is
// called (not a declaration of a name alike), or named as ::open.
std::vector<Door> doorsIn(const std::string& text) {
  const std::string code = codeOf(text);
  std::vector<Door> found;
  int line = 1;
  std::size_t counted = 0;
  const auto lineOf = [&](std::size_t at) {
    line += static_cast<int>(std::count(code.begin() + static_cast<std::ptrdiff_t>(counted),
                                        code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted = at;
    return line;
  };
  const auto skipBack = [&](std::size_t at) {
    while (at > 0 && std::isspace(static_cast<unsigned char>(code[at - 1]))) --at;
    return at;
  };
  for (std::size_t i = 0; i < code.size();) {
    if (!isWordChar(code[i]) || (i > 0 && isWordChar(code[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && isWordChar(code[end])) ++end;
    const std::string word = code.substr(i, end - i);
    const std::size_t next = code.find_first_not_of(" \t\r\n", end);
    const char after = next == std::string::npos ? '\0' : code[next];
    // What stands before: a member access, or a scope and its name.
    std::size_t before = skipBack(i);
    bool qualified = false;
    std::string scope;
    if (before >= 2 && code.compare(before - 2, 2, "::") == 0) {
      qualified = true;
      std::size_t s0 = before - 2;
      while (s0 > 0 && isWordChar(code[s0 - 1])) --s0;
      scope = code.substr(s0, before - 2 - s0);
      before = skipBack(s0);
    }
    const bool member = (before >= 1 && code[before - 1] == '.') || (before >= 2 && code.compare(before - 2, 2, "->") == 0);
    const auto named = namedDoors().find(word);
    const char* kind = nullptr;
    if (named != namedDoors().end()) {
      // A C or POSIX call only as the library's own (no member, no other class's).
      const bool libraryCall = named->second == kStream || named->second == kLibrary;
      if (!member && (libraryCall || scope.empty() || scope == "std")) kind = named->second;
    } else if (isLibraryFamily(word)) {
      if (!member) kind = kLibrary;
    } else if (calledDoors().count(word) && after == '(') {
      kind = kLibrary;
    } else if (word == "open" && !member && scope.empty()) {
      if (qualified) {
        kind = kPosix;  // ::open, called or not
      } else if (after == '(' && (argumentsOf(code, next) == 2 || argumentsOf(code, next) == 3)) {
        // POSIX's open takes a path, flags and maybe a mode; and this is no
        // declaration or definition of a function of that name: no type before it.
        std::size_t p = before;
        while (p > 0 && (code[p - 1] == '*' || code[p - 1] == '&')) p = skipBack(p - 1);
        std::size_t w = p;
        while (w > 0 && isWordChar(code[w - 1])) --w;
        const std::string previous = code.substr(w, p - w);
        const bool declared = (!previous.empty() && !isKeyword(previous)) || (p > 0 && code[p - 1] == '>');
        if (!declared) kind = kPosix;
      }
    }
    if (kind) found.push_back({lineOf(i), kind});
    i = end;
  }
  return found;
}

// Folders that hold no production code: the developer tools (the loopback
// cloud endpoint), the build and install scripts, the benchmarks, the build
// trees; tests and what only tests use (their fixtures, the fuzzing
// harnesses, the GenApi stand-in's probe program that the tests drive).
bool outsideTheScan(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  if (top == "tools" || top == "scripts" || top == "bench" || top == "build" || top.front() == '.') return true;
  for (const auto& part : relative)
    if (part == "tests" || part == "testkit") return true;
  const std::string path = relative.generic_string();
  for (const char* folder : {"imagelib/fuzz", "standins/genicam/fuzz", "standins/genicam/probe"})
    if (path == folder || path.rfind(std::string(folder) + "/", 0) == 0) return true;
  return false;
}

// Every kind of C, C++ and CUDA source and header a build compiles or includes.
bool isSource(const fs::path& file) {
  static const std::set<std::string> kinds = {".c",   ".cc",  ".cpp", ".cxx", ".c++", ".cp",  ".C",   ".cu",
                                              ".cuh", ".h",   ".hh",  ".hpp", ".hxx", ".h++", ".inc", ".inl",
                                              ".ipp", ".tcc", ".tpp", ".ixx", ".cppm", ".ii", ".i"};
  return kinds.count(file.extension().string()) != 0;
}

// Where a door is opened outside the platform's own doors, and why it may be.
struct Allowed {
  const char* file;
  const char* door;
  int count;
  const char* reason;
};

const std::vector<Allowed>& allowed() {
  static const std::vector<Allowed> list = {
      {"camsdk/src/recording/vcavir.cpp", kLibrary, 1,
       "FFmpeg's own output: the AVI muxer writes the recording through its own I/O layer"},
      {"moviewriter/src/qelmarwen.cpp", kLibrary, 1,
       "FFmpeg's own output: the movie writer's muxer writes its file through its own I/O layer"},
      {"bridge/src/logging.cpp", kLibrary, 1,
       "spdlog writes and rotates the bridge's log itself, once the platform's writer has checked the file"},
      {"boardlayer/src/movie_reader.cpp", kLibrary, 1,
       "FFmpeg demuxes the test-pattern movie from a stream over the platform's reader; it opens no file itself"},
      {"cameraapi/src/export_gen.cpp", kStream, 2,
       "a build-time program that writes the library's export map and definition file; not delivered"},
      // The platform layer: the doors themselves.
      {"platform/src/regular_file.cpp", kPosix, 1, "the bounded reader's and the safe writer's one open"},
      {"platform/src/regular_file.cpp", kCStream, 2,
       "streams for reading and writing over a descriptor the platform opened and checked"},
      {"platform/src/ini.cpp", kPosix, 1, "the settings writer's lock"},
      {"platform/src/file_replacement.cpp", kPosix, 3,
       "a file's replacement written beside it (made afresh, or a killed writer's found and removed), and its "
       "folder's sync"},
      {"platform/src/file_replacement.cpp", kCStream, 1, "a stream over the replacement the platform made"},
      {"platform/src/named_event.cpp", kPosix, 2,
       "named events' semaphores, opened without following links and checked before they are mapped"},
      {"platform/src/credential_store.cpp", kPosix, 3,
       "the credential store's own folder and files, opened below it without following links"},
      {"platform/src/file_use.cpp", kPosix, 2,
       "whether a file is open elsewhere (a lease on a descriptor that reads nothing), and a file's and its "
       "folder's sync to disk"},
      {"platform/src/module.cpp", kLibrary, 2, "module loading"},
      {"platform/src/shared_memory.cpp", kLibrary, 1, "named shared memory, no file"},
      {"platform/src/named_pipe.cpp", kStream, 1, "the kernel's table of UNIX sockets in /proc"},
      {"platform/src/processor.cpp", kStream, 2, "the kernel's processor lists in /proc and /sys"},
      {"platform/wavein/wave_input.cpp", kLibrary, 1, "FFmpeg opens the sound capture device, no file"},
  };
  return list;
}

struct Finding {
  std::string file, door;
  std::vector<std::string> lines;
};

// Each source file the scan reads below `root`, and its path relative to it.
void forEachSource(const fs::path& root, const std::function<void(const fs::path&, const fs::path&)>& take) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), root);
    if (it->is_directory() && outsideTheScan(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && isSource(it->path()) && !outsideTheScan(relative)) take(it->path(), relative);
  }
}

std::vector<Finding> scan(const fs::path& root) {
  std::map<std::pair<std::string, std::string>, Finding> found;
  forEachSource(root, [&](const fs::path& file, const fs::path& relative) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<std::string> lines;
    std::istringstream split(all);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    for (const Door& door : doorsIn(all)) {
      auto& f = found[{relative.generic_string(), door.kind}];
      f.file = relative.generic_string();
      f.door = door.kind;
      const std::size_t at = static_cast<std::size_t>(door.line - 1);
      f.lines.push_back(std::to_string(door.line) + ": " + (at < lines.size() ? lines[at] : std::string()));
    }
  });
  std::vector<Finding> out;
  for (auto& [key, f] : found) out.push_back(std::move(f));
  return out;
}

// What the list does not allow: each place not on it, each listed place with
// more or fewer opens than listed, and each listed place no longer found.
struct Unlisted {
  std::string file, door, text;
};

std::vector<Unlisted> unlisted(const std::vector<Finding>& findings) {
  std::vector<Unlisted> out;
  std::set<std::pair<std::string, std::string>> listed;
  for (const auto& a : allowed()) listed.insert({a.file, a.door});
  for (const auto& f : findings) {
    const auto entry = std::find_if(allowed().begin(), allowed().end(),
                                    [&](const Allowed& a) { return f.file == a.file && f.door == a.door; });
    std::ostringstream where;
    for (const auto& l : f.lines) where << "\n  " << f.file << ":" << l;
    if (entry == allowed().end()) {
      out.push_back({f.file, f.door,
                     f.door + std::string(" outside the platform's reader and writer:") + where.str() +
                         "\nOpen the file through platform/regular_file.h (or ini.h), or list it here with its reason."});
    } else if (static_cast<int>(f.lines.size()) > entry->count) {
      out.push_back({f.file, f.door, "more " + f.door + "s than listed (" + entry->reason + "):" + where.str()});
    } else if (static_cast<int>(f.lines.size()) < entry->count) {
      out.push_back({f.file, f.door, "fewer " + f.door + "s than listed: shorten the list's entry" + where.str()});
    }
    listed.erase({f.file, f.door});
  }
  for (const auto& [file, door] : listed) out.push_back({file, door, "listed but no longer found: " + file + " (" + door + ")"});
  return out;
}

const fs::path kSourceDir = QZ_SOURCE_DIR;

TEST(FileDoors, TheSourceTreeIsThere) {
  // Without it the scan below would pass over nothing.
  ASSERT_TRUE(fs::is_regular_file(kSourceDir / "platform" / "include" / "platform" / "regular_file.h")) << kSourceDir;
  ASSERT_TRUE(fs::is_directory(kSourceDir / "camsdk" / "src")) << kSourceDir;
}

// Every place that opens a file outside the platform's doors is on the list,
// with no more opens than the list gives; and every entry of the list is
// still needed, so the list stays as short as the code allows.
TEST(FileDoors, EveryFileOpenOutsideThePlatformIsOnTheList) {
  const auto findings = scan(kSourceDir);
  ASSERT_FALSE(findings.empty()) << "the scan found nothing: the patterns no longer match anything";
  for (const auto& u : unlisted(findings)) ADD_FAILURE() << u.text;
}

// A scratch copy of the tree's sources with new doors planted, one file each,
// in every spelling: the scan finds each one as a place not on the list, and
// nothing else.
TEST(FileDoors, EachDoorPlantedInACopyOfTheTreeIsFound) {
  const struct {
    const char* file;
    const char* door;
    const char* code;
  } planted[] = {
      {"camsdk/src/planted_flags.cpp", kPosix, "int f(const char* p) {\n  const int flags = 0;\n  return open(p, flags);\n}\n"},
      {"camsdk/src/planted_next_line.cpp", kPosix, "int f(const char* p) {\n  return ::open(p,\n    O_RDONLY);\n}\n"},
      {"camsdk/src/planted_creat.cpp", kPosix, "int f(const char* p) { return creat(p, 0644); }\n"},
      {"camsdk/src/planted_openat.cpp", kPosix, "int f(int d, const char* p, int m) { return openat(d, p, m); }\n"},
      {"camsdk/src/planted_macro.cpp", kCStream, "#define OPEN_IT(name) fopen(name, \"r\")\n"},
      {"camsdk/src/planted_pointer.cpp", kCStream,
       "FILE* (*opener)(const char*, const char*) = &std::fopen;\nFILE* g(const char* p) { return opener(p, \"r\"); }\n"},
      {"camsdk/src/planted_basic_ifstream.cpp", kStream, "void f(const char* p) { std::basic_ifstream<char> in(p); }\n"},
      {"camsdk/src/planted_mkstemp.cpp", kTemporary, "int f(char* name) { return mkstemp(name); }\n"},
      {"camsdk/src/planted_spdlog.cpp", kLibrary, "auto log = spdlog::basic_logger_mt(\"camera\", path);\n"},
      {"camsdk/src/planted_stbi_info.cpp", kLibrary, "bool f(const char* p, int* w, int* h, int* c) { return stbi_info(p, w, h, c); }\n"},
      {"camsdk/src/planted_ssl.cpp", kLibrary, "int f(SSL_CTX* c, const char* p) { return SSL_CTX_load_verify_locations(c, p, nullptr); }\n"},
      {"camsdk/src/planted_bio.cpp", kLibrary, "BIO* f(const char* p) { return BIO_new_file(p, \"rb\"); }\n"},
      {"camsdk/src/planted_lcms.cpp", kLibrary, "cmsHPROFILE f(const char* p) { return cmsOpenProfileFromFileTHR(nullptr, p, \"r\"); }\n"},
      {"camsdk/src/planted_png.cpp", kLibrary, "int f(png_imagep i, const char* p) { return png_image_begin_read_from_file(i, p); }\n"},
      {"camsdk/src/planted_turbojpeg.cpp", kLibrary,
       "unsigned char* f(tjhandle h, const char* p, int* w, int* hh, int* f2) { return tj3LoadImage8(h, p, w, 1, hh, f2); }\n"},
      {"camsdk/src/planted_tjload.cpp", kLibrary,
       "unsigned char* f(const char* p, int* w, int* h, int* f2) { return tjLoadImage(p, w, 1, h, f2, 0); }\n"},
      {"camsdk/src/planted.cxx", kCStream, "FILE* f(const char* p) { return fopen(p, \"r\"); }\n"},
      {"camsdk/src/probe/planted.cpp", kCStream, "FILE* f(const char* p) { return fopen(p, \"r\"); }\n"},
      {"platform/src/planted.cpp", kStream, "void f(const char* p) { std::ifstream in(p); }\n"},
  };
  // A folder of the test's own, made afresh: no one else's link or files in it.
  std::string folder = (fs::temp_directory_path() / "qz-file-doors-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const fs::path copy = folder;
  forEachSource(kSourceDir, [&](const fs::path& file, const fs::path& relative) {
    fs::create_directories((copy / relative).parent_path());
    fs::copy_file(file, copy / relative);
  });
  // The copy passes as the tree does before anything is planted.
  EXPECT_TRUE(unlisted(scan(copy)).empty());
  std::set<std::pair<std::string, std::string>> expected;
  for (const auto& p : planted) {
    fs::create_directories((copy / p.file).parent_path());
    std::ofstream(copy / p.file, std::ios::binary) << p.code;
    expected.insert({p.file, p.door});
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& u : unlisted(scan(copy))) {
    EXPECT_TRUE(expected.count({u.file, u.door})) << "not planted: " << u.text;
    seen.insert({u.file, u.door});
  }
  for (const auto& p : planted) EXPECT_TRUE(seen.count({p.file, p.door})) << "not found: " << p.file << " (" << p.door << ")";
  fs::remove_all(copy);
}

// The scan itself sees what it must: each door in code, however it is
// spelled or split over lines, none in a comment, a text or an include, none
// in a declaration or a call that merely shares a name.
TEST(FileDoors, TheScanTellsCodeFromComments) {
  const struct {
    const char* code;
    std::vector<int> lines;  // the lines a door is found on
  } cases[] = {
      {"  std::ifstream in(path);", {1}},
      {"  std::FILE* f = std::fopen(name, \"wb\");", {1}},
      {"  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);", {1}},
      {"  const int fd = open(name.c_str(), flags);", {1}},
      {"  const int fd = open(name.c_str(),\n      O_RDONLY);", {1}},
      {"  const int fd = open\n      (name.c_str(), O_RDONLY);", {1}},
      {"  auto opener = ::open;", {1}},
      {"  Profile p(cmsOpenProfileFromFile(file, \"r\"));", {1}},
      {"  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, size, 3);", {1}},
      {"  auto log = spdlog::basic_logger_mt<spdlog::async_factory>(\"x\", file);", {1}},
      {"#define OPEN(x) \\\n  fopen(x, \"r\")", {2}},
      {"  // std::ifstream in(path);", {}},
      {"  /* fopen(name, \"r\")\n   open(x, y) */ int x = 0;", {}},
      {"  const char* text = \"fopen(name) and std::ifstream\";", {}},
      {"  const char* raw = R\"x(fopen(\"a\") )\" open(b, c))x\";", {}},
      {"  int n = 1'000; auto f = fopen(p, \"r\");", {1}},
      {"  virtual bool open(const std::string& cameraId, std::string* err) = 0;", {}},
      {"  static std::unique_ptr<Handle> open(const std::filesystem::path& path);", {}},
      {"  bool Camera::open(int id) {", {}},
      {"  m_hDevice = platform::DeviceHandle::open(path);", {}},
      {"  if (!camera.open(cameraId, &err)) return;", {}},
      {"  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name, 0));", {}},
      {"#include <spdlog/sinks/rotating_file_sink.h>", {}},
      {"  #  include \"fopen.h\"", {}},
      {"  if (c == '\"') return fopen(x, \"r\");  // a quote mark, then a call", {1}},
      {"  Foo::fopen(name);", {}},
      {"  return doc.load_file(path.c_str());", {1}},
      {"  if (!open(response)) return false;", {}},
      {"  auto handle = open(name, kGenericRead | kGenericWrite, 0, &error);", {}},
      {"  return ::open(p,\n    O_RDONLY);", {1}},
      {"  int loaded = 0;\n  return loaded;", {}},
  };
  for (const auto& c : cases) {
    std::vector<int> lines;
    for (const Door& d : doorsIn(c.code)) lines.push_back(d.line);
    EXPECT_EQ(lines, c.lines) << c.code;
  }
}

}  // namespace
