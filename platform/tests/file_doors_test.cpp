// Every file the system opens goes through the platform's bounded reader and
// safe writer (regular_file.h, ini.h): a scan of the production sources for
// every other way to open a file. A place not on the short list below fails
// the test, so a new stream, fopen or library open outside the platform
// layer is seen the day it is written. The platform layer is scanned too,
// its own doors listed. What no scan of the text can see (a call through a
// macro of a header, a library's own file opens) the second check sees: what
// each built library and program imports, against file_door_imports.txt.
// That import check is the guard: every door ends as an import it reads,
// whatever the spelling in the text. The scan of the text is the early word,
// naming the line; it does not chase what only the import check sees (a
// command run by std::system, std::filesystem::rename and remove, std::rename,
// OpenSSL's file BIO named through BIO_ctrl, a call split by a backslash
// line end), and those spellings are shown to the import check alone.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
constexpr const char* kSocket = "UNIX socket address";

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
                          "_sopen", "_sopen_s", "_wsopen_s", "CreateFile", "CreateFileA", "CreateFileW", "OpenFile",
                          "open_by_handle_at", "truncate64"})
      d[n] = kPosix;
    // The system calls themselves, by number.
    for (const char* n : {"open", "openat", "openat2", "creat", "open_by_handle_at", "truncate", "mknod", "mknodat"}) {
      d[std::string("SYS_") + n] = kPosix;
      d[std::string("__NR_") + n] = kPosix;
    }
    d["sockaddr_un"] = kSocket;  // a UNIX socket's bind makes a file, its connect opens one
    for (const char* n : {"tmpfile", "tmpfile64", "tmpnam", "tmpnam_r", "tempnam", "mktemp", "mkstemp", "mkstemps",
                          "mkostemp", "mkostemps", "mkstemp64", "mkdtemp"})
      d[n] = kTemporary;
    for (const char* n : {
             // FFmpeg, zlib, libzip, libtiff, dynamic loading, named objects, FIFOs
             "avformat_open_input", "avio_open", "avio_open2", "avio_open_dir", "av_file_map", "gzopen", "gzopen64",
             "gzopen_w", "zip_open", "zip_source_file", "zip_source_file_create", "zip_source_win32a",
             "zip_source_win32a_create", "zip_source_win32w", "zip_source_win32w_create", "TIFFOpen", "TIFFOpenW",
             "TIFFOpenExt", "dlopen", "dlmopen", "shm_open", "sem_open", "mq_open", "mkfifo", "mkfifoat", "mknod",
             "mknodat",
             // Boost.Beast's files
             "file_body", "basic_file_body", "file_posix", "file_stdio", "file_win32",
             // std::filesystem's copies and size changes, called or taken by address
             "copy_file", "copy_symlink", "resize_file", "create_hard_link", "create_symlink",
             "create_directory_symlink",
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
             "X509_STORE_load_store", "X509_LOOKUP_load_store", "X509_LOOKUP_add_store", "X509_LOOKUP_add_dir",
             "X509_LOOKUP_ctrl", "SSL_CTX_use_serverinfo_file", "SSL_add_store_cert_subjects_to_stack",
             "SSL_CTX_set_default_verify_store", "SSL_CTX_set_ctlog_list_file", "SSL_CTX_set_default_ctlog_list_file",
             "CTLOG_STORE_load_file", "CTLOG_STORE_load_default_file", "OSSL_STORE_open", "OSSL_PROVIDER_load",
             "OSSL_PROVIDER_try_load", "OSSL_LIB_CTX_load_config", "OSSL_CMP_MSG_read", "OSSL_CMP_MSG_write",
             "CONF_modules_load_file", "CONF_load", "NCONF_load", "OPENSSL_config", "TS_CONF_load_cert",
             "TS_CONF_load_certs", "TS_CONF_load_key", "RAND_load_file", "RAND_write_file", "RAND_egd",
             "RAND_egd_bytes", "RAND_query_egd_bytes",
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
      "load_file", "save_file", "load_verify_file", "add_verify_path", "set_default_verify_paths",
      "use_certificate_file", "use_certificate_chain_file", "use_private_key_file", "use_rsa_private_key_file",
      "use_tmp_dh_file", "imread", "imwrite", "imreadmulti"};
  return doors;
}

// Families of library names: spdlog's file sinks (every one of them, however
// it is formatted), its file helper and the loggers made on them; Little
// CMS's calls that read or write a named file; and the *_ex forms of the
// named doors (OpenSSL's loaders with a library context).
bool isLibraryFamily(const std::string& word) {
  if (word.find("file_sink") != std::string::npos || word.find("file_format_sink") != std::string::npos ||
      word.rfind("file_helper", 0) == 0)
    return true;
  for (const char* prefix : {"basic_logger_", "rotating_logger_", "daily_logger_", "hourly_logger_"})
    if (word.rfind(prefix, 0) == 0) return true;
  if (word.size() > 3 && word.compare(word.size() - 3, 3, "_ex") == 0) {
    const auto base = namedDoors().find(word.substr(0, word.size() - 3));
    if (base != namedDoors().end() && base->second == kLibrary) return true;
  }
  return word.rfind("cms", 0) == 0 &&
         (word.find("FromFile") != std::string::npos || word.find("ToFile") != std::string::npos);
}

// The names a file gives std::filesystem (namespace fs = std::filesystem;),
// so that fs::copy is seen as std::filesystem::copy.
std::set<std::string> filesystemNames(const std::string& code) {
  std::set<std::string> names = {"filesystem"};
  for (std::size_t at = code.find("namespace"); at != std::string::npos; at = code.find("namespace", at + 1)) {
    std::size_t i = code.find_first_not_of(" \t\r\n", at + 9);
    std::size_t end = i;
    while (end < code.size() && isWordChar(code[end])) ++end;
    const std::size_t eq = code.find_first_not_of(" \t\r\n", end);
    if (i == end || eq == std::string::npos || code[eq] != '=') continue;
    const std::size_t semi = code.find(';', eq);
    std::string target;
    for (std::size_t k = eq + 1; k < semi && k < code.size(); ++k)
      if (!std::isspace(static_cast<unsigned char>(code[k]))) target += code[k];
    if (target.size() >= 10 && target.compare(target.size() - 10, 10, "filesystem") == 0)
      names.insert(code.substr(i, end - i));
  }
  return names;
}

// The names a text's #include lines give, and whether each is quoted.
std::vector<std::pair<std::string, bool>> includedNames(const std::string& text) {
  std::vector<std::pair<std::string, bool>> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    const std::size_t open = line.find_first_of("<\"", at + 7);
    const std::size_t close = open == std::string::npos ? open : line.find_first_of(">\"", open + 1);
    if (close != std::string::npos) out.push_back({line.substr(open + 1, close - open - 1), line[open] == '"'});
  }
  return out;
}

// Whether the text includes a header of that name (<fcntl.h>, <sys/fcntl.h>):
// the header that declares the POSIX call of the same name.
bool includesHeader(const std::string& text, const std::string& header) {
  for (const auto& [name, quoted] : includedNames(text))
    if (name == header || (name.size() > header.size() && name.compare(name.size() - header.size() - 1,
                                                                       std::string::npos, "/" + header) == 0))
      return true;
  return false;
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
// they stand but as another class's member or name; POSIX's open (and
// truncate) where it is called (not a declaration of a name alike), named as
// ::open, or, in a file that includes its header, taken as a value (a
// pointer to it, an argument of std::invoke).
std::vector<Door> doorsIn(const std::string& text) {
  const std::string code = codeOf(text);
  const std::set<std::string> filesystem = filesystemNames(code);
  const std::map<std::string, std::pair<bool, std::set<int>>> posixCalls = {
      {"open", {includesHeader(text, "fcntl.h"), {2, 3}}},
      {"truncate", {includesHeader(text, "unistd.h"), {2}}}};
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
    const auto posix = posixCalls.find(word);
    const char* kind = nullptr;
    if (named != namedDoors().end()) {
      // A C or POSIX call only as the library's own (no member, no other class's).
      const bool libraryCall = named->second == kStream || named->second == kLibrary || named->second == kSocket;
      if (!member && (libraryCall || scope.empty() || scope == "std")) kind = named->second;
    } else if (isLibraryFamily(word)) {
      if (!member) kind = kLibrary;
    } else if (calledDoors().count(word) && after == '(') {
      kind = kLibrary;
    } else if (!member && ((word == "file" && scope == "beast") || (word == "copy" && filesystem.count(scope)))) {
      kind = kLibrary;  // Boost.Beast's file, std::filesystem::copy
    } else if (posix != posixCalls.end() && !member && scope.empty()) {
      // No declaration or definition of a name alike: no type before it.
      std::size_t p = before;
      while (p > 0 && (code[p - 1] == '*' || code[p - 1] == '&')) p = skipBack(p - 1);
      std::size_t w = p;
      while (w > 0 && isWordChar(code[w - 1])) --w;
      const std::string previous = code.substr(w, p - w);
      const bool declared = (!previous.empty() && !isKeyword(previous)) || (p > 0 && code[p - 1] == '>');
      if (qualified) {
        kind = kPosix;  // ::open, called or not
      } else if (after == '(') {
        // POSIX's open takes a path, flags and maybe a mode; truncate a path and a size.
        if (!declared && posix->second.second.count(argumentsOf(code, next))) kind = kPosix;
      } else if (posix->second.first && !declared) {
        kind = kPosix;  // the function itself as a value: a pointer, an argument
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

// Every kind of C, C++ and CUDA source, header and module unit a build
// compiles or includes, whatever the case of its extension (.CPP).
bool isSource(const fs::path& file) {
  static const std::set<std::string> kinds = {".c",   ".cc",  ".cpp", ".cxx",  ".c++", ".cp",  ".cu",  ".cuh",
                                              ".h",   ".hh",  ".hpp", ".hxx",  ".h++", ".inc", ".inl", ".ipp",
                                              ".tcc", ".tpp", ".ixx", ".cppm", ".ccm", ".cxxm", ".c++m", ".mpp",
                                              ".mxx", ".ii",  ".i"};
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kinds.count(extension) != 0;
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
      {"bridge/src/ws_client.cpp", kLibrary, 1,
       "with no CA bundle set, OpenSSL reads the system's certificate store itself"},
      {"boardlayer/src/movie_reader.cpp", kLibrary, 1,
       "FFmpeg demuxes the test-pattern movie from a stream over the platform's reader; it opens no file itself"},
      {"cameraapi/src/export_gen.cpp", kStream, 2,
       "a build-time program that writes the library's export map and definition file; not delivered"},
      // The platform layer: the doors themselves.
      {"platform/src/regular_file.cpp", kPosix, 1, "the bounded reader's and the safe writer's one open"},
      {"platform/src/regular_file.cpp", kCStream, 2,
       "streams for reading and writing over a descriptor the platform opened and checked"},
      {"platform/src/ini.cpp", kPosix, 1, "the settings writer's lock"},
      {"platform/src/file_replacement.cpp", kPosix, 2,
       "a file's replacement written beside it (made afresh, or a killed writer's found and removed)"},
      {"platform/src/file_replacement.cpp", kCStream, 1, "a stream over the replacement the platform made"},
      {"platform/src/named_event.cpp", kPosix, 2,
       "named events' semaphores, opened without following links and checked before they are mapped"},
      {"platform/src/credential_store.cpp", kPosix, 3,
       "the credential store's own folder and files, opened below it without following links"},
      {"platform/src/file_use.cpp", kPosix, 1, "a file's and its folder's sync to disk (a descriptor that reads nothing)"},
      {"platform/src/module.cpp", kLibrary, 2, "module loading"},
      {"platform/src/shared_memory.cpp", kLibrary, 1, "named shared memory, no file"},
      {"platform/src/named_pipe.cpp", kSocket, 4,
       "the named pipe's UNIX socket in the user's private folder, bound and connected"},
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

std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each source file the scan reads below `root`, and its path relative to it:
// every source by its extension, and every file of the scan's folders that
// one of them includes by name, whatever its extension.
void forEachSource(const fs::path& root, const std::function<void(const fs::path&, const fs::path&)>& take) {
  std::map<fs::path, fs::path> files;  // relative path -> file
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), root);
    if (it->is_directory() && outsideTheScan(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && isSource(it->path()) && !outsideTheScan(relative)) files[relative] = it->path();
  }
  std::vector<fs::path> pending;
  for (const auto& [relative, file] : files) pending.push_back(file);
  while (!pending.empty()) {
    const fs::path file = pending.back();
    pending.pop_back();
    for (const auto& [name, quoted] : includedNames(textOf(file))) {
      const fs::path included = file.parent_path() / name;
      std::error_code ec;
      if (!quoted || !fs::is_regular_file(included, ec)) continue;
      const fs::path relative = fs::relative(included, root, ec).lexically_normal();
      if (ec || relative.empty() || *relative.begin() == ".." || outsideTheScan(relative) || files.count(relative))
        continue;
      files[relative] = included;
      pending.push_back(included);
    }
  }
  for (const auto& [relative, file] : files) take(file, relative);
}

std::vector<Finding> scan(const fs::path& root) {
  std::map<std::pair<std::string, std::string>, Finding> found;
  forEachSource(root, [&](const fs::path& file, const fs::path& relative) {
    const std::string all = textOf(file);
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
  // And each spelling the import check is shown built as a library, with the
  // file it includes.
  const fs::path spellings = kSourceDir / "platform" / "tests" / "door_spellings";
  const fs::path spellingsInCopy = "camsdk/src/spellings";
  std::map<std::string, std::vector<std::string>> spellingFiles;  // a source, and what it includes
  std::set<std::string> includedFiles;
  fs::create_directories(copy / spellingsInCopy);
  for (const auto& entry : fs::directory_iterator(spellings)) {
    const std::string name = entry.path().filename().string();
    if (name == "CMakeLists.txt") continue;
    fs::copy_file(entry.path(), copy / spellingsInCopy / name);
    auto& files = spellingFiles[(spellingsInCopy / name).generic_string()];
    for (const auto& [included, quoted] : includedNames(textOf(entry.path())))
      if (quoted) files.push_back((spellingsInCopy / included).generic_string());
    includedFiles.insert(files.begin(), files.end());
  }
  for (const std::string& file : includedFiles) spellingFiles.erase(file);
  // The spellings only the import check sees (see the top of this file).
  for (const char* importOnly : {"std_system.cpp", "filesystem_rename.cpp", "filesystem_remove.cpp", "std_rename.cpp",
                                 "bio_ctrl_file_name.cpp", "spliced_fopen.cpp"})
    spellingFiles.erase((spellingsInCopy / importOnly).generic_string());
  ASSERT_GE(spellingFiles.size(), 30u);
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> seenFiles;
  for (const auto& u : unlisted(scan(copy))) {
    const bool spelling = u.file.rfind(spellingsInCopy.generic_string() + "/", 0) == 0;
    EXPECT_TRUE(expected.count({u.file, u.door}) || spelling) << "not planted: " << u.text;
    seen.insert({u.file, u.door});
    seenFiles.insert(u.file);
  }
  for (const auto& p : planted) EXPECT_TRUE(seen.count({p.file, p.door})) << "not found: " << p.file << " (" << p.door << ")";
  for (const auto& [file, includes] : spellingFiles)
    EXPECT_TRUE(seenFiles.count(file) ||
                std::any_of(includes.begin(), includes.end(), [&](const std::string& i) { return seenFiles.count(i); }))
        << "not found: " << file;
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
      // POSIX's open and truncate as values where their headers are included;
      // a name alike elsewhere is no door.
      {"#include <fcntl.h>\n  auto* opener = &open;", {2}},
      {"#include <sys/fcntl.h>\n  return std::invoke(open, p, O_RDONLY);", {2}},
      {"#include <unistd.h>\n  int (*cut)(const char*, off_t) = truncate;", {2}},
      {"  if (open) return Fail(GC_ERR_RESOURCE_IN_USE);\n  m_open = open;", {}},
      {"#include <fcntl.h>\n  bool open = false;", {}},
      {"  return truncate(path, 0);", {1}},
      {"  buffer.truncate(a, b);", {}},
      {"  syscall(SYS_openat, AT_FDCWD, p, O_RDONLY);", {1}},
      {"  sockaddr_un address{};", {1}},
      {"  namespace stdfs = std::filesystem;\n  stdfs::copy(a, b);", {2}},
      {"  std::filesystem::copy(a, b);\n  std::copy(a, b, c);", {1}},
      {"  auto* copier = &std::filesystem::copy_file;", {1}},
      {"  boost::beast::file f;\n  my::file g;", {1}},
      {"  auto s = std::make_shared<spdlog::sinks::daily_file_format_sink_mt>(p, 0, 0);", {1}},
      {"  spdlog::details::file_helper helper;", {1}},
      {"  return X509_STORE_load_locations_ex(s, f, d, c, q);\n  return EVP_MD_fetch_ex(c);", {1}},
  };
  for (const auto& c : cases) {
    std::vector<int> lines;
    for (const Door& d : doorsIn(c.code)) lines.push_back(d.line);
    EXPECT_EQ(lines, c.lines) << c.code;
  }
}

// What the built libraries and programs import: a door a scan of the text
// cannot see (a call through another library's macro or template, a library
// that opens files itself) still shows as an undefined dynamic symbol.

constexpr const char* kOpens = "opens or creates a file by name";
constexpr const char* kRenames = "renames a file";
constexpr const char* kRemoves = "removes a file by name";
constexpr const char* kAnyCall = "makes any system call, a file's open among them";
constexpr const char* kRunsCommand = "runs a command, which may open, write or remove any file";

// What a C function imported under that name does to files, or null: the
// scan's named doors and families (the C library's, zlib's, libzip's,
// FFmpeg's, libpng's, TurboJPEG's, Little CMS's and OpenSSL's), and what only
// a binary shows: POSIX's open and truncate (the scan reads them by their
// calls), the C library's checked opens, OpenSSL's file BIO (BIO_read_filename
// is a macro over it), and the calls that create, rename or remove a name.
const char* cDoorNamed(const std::string& name) {
  static const std::map<std::string, const char*> more = [] {
    std::map<std::string, const char*> d;
    for (const char* n : {"open", "__open_2", "__open64_2", "__openat_2", "__openat64_2", "truncate", "BIO_s_file",
                          "mkdtemp", "mkostemp64", "mkstemps64", "mkostemps64", "mkdir", "mkdirat", "link", "linkat",
                          "symlink", "symlinkat", "__xmknod", "__xmknodat",
                          "bind"})  // a UNIX socket's bind makes its file
      d[n] = kOpens;
    for (const char* n : {"rename", "renameat", "renameat2"}) d[n] = kRenames;
    for (const char* n : {"remove", "unlink", "unlinkat", "rmdir", "sem_unlink", "mq_unlink", "shm_unlink"})
      d[n] = kRemoves;
    d["syscall"] = kAnyCall;
    d["system"] = kRunsCommand;
    return d;
  }();
  if (const auto m = more.find(name); m != more.end()) return m->second;
  if (name.find("::") != std::string::npos) return nullptr;  // C++ names: cppImportDoors
  if (name == "fdopen") return nullptr;                        // a stream over a descriptor, no name
  const auto named = namedDoors().find(name);
  if (named != namedDoors().end() && named->second != kStream && named->second != kSocket) return kOpens;
  return isLibraryFamily(name) ? kOpens : nullptr;
}

// The C++ functions alike, by their qualified names without template
// arguments: libstdc++'s streams and std::filesystem, pugixml's documents,
// spdlog's file helper (its sinks below), Boost.Filesystem.
const std::map<std::string, const char*>& cppImportDoors() {
  static const std::map<std::string, const char*> doors = [] {
    std::map<std::string, const char*> d;
    for (const char* n : {"std::basic_filebuf::open", "std::__basic_file::open", "std::basic_ifstream::open",
                          "std::basic_ofstream::open", "std::basic_fstream::open",
                          "std::basic_ifstream::basic_ifstream", "std::basic_ofstream::basic_ofstream",
                          "std::basic_fstream::basic_fstream", "std::filesystem::resize_file",
                          "pugi::xml_document::load_file", "pugi::xml_document::save_file",
                          "spdlog::details::file_helper::open", "spdlog::details::file_helper::reopen",
                          "spdlog::details::os::fopen_s", "boost::filesystem::detail::resize_file"})
      d[n] = kOpens;
    for (const char* space : {"std::filesystem::", "boost::filesystem::detail::"}) {
      for (const char* n : {"copy", "copy_file", "copy_symlink", "copy_directory", "create_directory",
                            "create_directories", "create_directory_symlink", "create_hard_link", "create_symlink"})
        d[std::string(space) + n] = kOpens;
      d[std::string(space) + "rename"] = kRenames;
      d[std::string(space) + "remove"] = kRemoves;
      d[std::string(space) + "remove_all"] = kRemoves;
    }
    d["spdlog::details::os::create_dir"] = kOpens;
    d["spdlog::details::os::rename"] = kRenames;
    d["spdlog::details::os::remove"] = kRemoves;
    d["spdlog::details::os::remove_if_exists"] = kRemoves;
    return d;
  }();
  return doors;
}

// What a door of that name (as the list writes it) does, or null.
const char* doorNamed(const std::string& name) {
  if (const char* c = cDoorNamed(name)) return c;
  if (const auto cpp = cppImportDoors().find(name); cpp != cppImportDoors().end()) return cpp->second;
  // spdlog's file sinks: made on a file (the constructor), writing or rotating it.
  const std::size_t member = name.rfind("::");
  if (name.rfind("spdlog::sinks::", 0) == 0 && member != std::string::npos && member > 15) {
    const std::string sink = name.substr(15, member - 15);
    const std::string call = name.substr(member + 2);
    if (sink.find("file_sink") != std::string::npos &&
        (call == sink || call == "sink_it_" || call == "rotate_" || call == "truncate"))
      return kOpens;
  }
  return nullptr;
}

// A C++ function's qualified name, as the list writes it: without template
// arguments, parameters, ABI tags and the library's inline namespaces (and a
// function template's return type); `parameters` gets what follows it.
std::string qualifiedName(const std::string& demangled, std::string* parameters) {
  std::string name;
  int depth = 0;
  std::size_t i = 0;
  for (; i < demangled.size(); ++i) {
    const char c = demangled[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0) {
      if (c == '(') break;
      if (c == ' ') name.clear();
      else name += c;
    }
  }
  *parameters = demangled.substr(i);
  for (const std::string noise : {"[abi:cxx11]", "__cxx11::", "_V2::"})
    for (std::size_t at = name.find(noise); at != std::string::npos; at = name.find(noise))
      name.erase(at, noise.size());
  return name;
}

struct ImportDoor {
  std::string name;
  const char* does;
};

// The door a dynamic symbol is, if it is one.
std::optional<ImportDoor> doorOf(const std::string& symbol) {
  if (symbol.rfind("_Z", 0) != 0) {
    const char* does = cDoorNamed(symbol);
    return does ? std::optional<ImportDoor>(ImportDoor{symbol, does}) : std::nullopt;
  }
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                         std::free);
  if (status != 0 || !demangled) return std::nullopt;
  std::string parameters;
  const std::string name = qualifiedName(demangled.get(), &parameters);
  const char* does = doorNamed(name);
  if (!does) return std::nullopt;
  // A stream's constructor opens a file only when it is given a name.
  const std::size_t member = name.rfind("::");
  if (name.rfind("std::basic_", 0) == 0 && name.compare(member + 2, std::string::npos, name, 5, member - 5) == 0 &&
      parameters.find("char const*") == std::string::npos && parameters.find("basic_string") == std::string::npos &&
      parameters.find("filesystem") == std::string::npos)
    return std::nullopt;
  return ImportDoor{name, does};
}

struct Imports {
  bool elf = false;
  std::vector<std::string> names;  // the undefined dynamic symbols
  std::string error;
};

// What an ELF file imports: its dynamic symbol table's undefined symbols,
// read from the file itself.
Imports importsOf(const fs::path& file) {
  Imports out;
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return out;
  out.elf = true;
  const auto fail = [&](const std::string& why) {
    out.error = file.string() + ": " + why;
    return out;
  };
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_shentsize != sizeof(Elf64_Shdr))
    return fail("not a 64-bit little-endian ELF file");
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
    return fail("its section headers cannot be read");
  const auto bytesOf = [&](const Elf64_Shdr& section) {
    std::string bytes(section.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(section.sh_offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) bytes.clear();
    return bytes;
  };
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    if (section.sh_link >= sections.size()) return fail("its dynamic symbols have no names");
    const std::string symbols = bytesOf(section);
    const std::string names = bytesOf(sections[section.sh_link]);
    if (symbols.size() != section.sh_size || names.empty()) return fail("its dynamic symbols cannot be read");
    for (std::size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, symbols.data() + at, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= names.size() ||
          (binding != STB_GLOBAL && binding != STB_WEAK))
        continue;
      out.names.emplace_back(names.c_str() + symbol.st_name);
    }
  }
  return out;
}

// The list of what may be imported: file_door_imports.txt, beside this test.
const fs::path kImportList = kSourceDir / "platform" / "tests" / "file_door_imports.txt";

struct ListedImport {
  std::string library, symbol, reason;
  bool optional;  // "symbol?": a build of another kind may not import it
  int line;
};

std::vector<ListedImport> listedImports(std::vector<std::string>* problems) {
  std::vector<ListedImport> list;
  std::istringstream lines(textOf(kImportList));
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::istringstream words(line);
    ListedImport entry{};
    entry.line = number;
    if (!(words >> entry.library) || entry.library.front() == '#') continue;
    words >> entry.symbol;
    std::getline(words >> std::ws, entry.reason);
    entry.optional = !entry.symbol.empty() && entry.symbol.back() == '?';
    if (entry.optional) entry.symbol.pop_back();
    const std::string where = kImportList.filename().string() + ":" + std::to_string(number) + ": ";
    if (entry.reason.empty())
      problems->push_back(where + "a library, a symbol and the reason it may import it, please: " + line);
    else if (entry.symbol != "*" && !doorNamed(entry.symbol))
      problems->push_back(where + entry.symbol + " is no file door this check knows: " + line);
    else
      list.push_back(entry);
  }
  return list;
}

struct Binary {
  fs::path file;
  std::string name;
};

// The build's libraries and programs made of the scan's sources (CMake
// lists each built file with its sources; a test's, a tool's or a
// benchmark's binary is none of them), or, when QZ_FILE_DOOR_LIBS names a
// folder, every ELF file in it.
std::vector<Binary> binariesToCheck(std::vector<std::string>* problems) {
  std::vector<Binary> out;
  if (const char* folder = std::getenv("QZ_FILE_DOOR_LIBS"); folder && *folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.is_regular_file() && importsOf(entry.path()).elf)
        out.push_back({entry.path(), entry.path().filename().string()});
    if (ec) problems->push_back(std::string("QZ_FILE_DOOR_LIBS: ") + folder + ": " + ec.message());
    return out;
  }
  std::set<fs::path> seen;
  std::istringstream lines(textOf(QZ_FILE_DOOR_BINARIES));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const fs::path file = line.substr(0, tab);
    bool ours = false, outside = false;
    std::istringstream sources(line.substr(tab + 1));
    for (std::string source; std::getline(sources, source, '|');) {
      const fs::path relative = fs::path(source).lexically_relative(kSourceDir);
      if (relative.empty() || *relative.begin() == "..") continue;  // generated in the build tree
      ours = true;
      outside = outside || outsideTheScan(relative);
    }
    if (!ours || outside || !seen.insert(file).second) continue;
    if (!fs::is_regular_file(file))
      problems->push_back("not built: " + file.string() + " (build the whole tree before this check)");
    else
      out.push_back({file, file.filename().string()});
  }
  return out;
}

// Each import of a door not on the list, with the line that would list it;
// each listed import no longer there (of the binaries checked).
std::vector<std::string> unlistedImports(const std::vector<Binary>& binaries, const std::vector<ListedImport>& list) {
  std::vector<std::string> out;
  std::set<const ListedImport*> used;
  std::set<std::string> checked;
  for (const Binary& binary : binaries) {
    const Imports imports = importsOf(binary.file);
    if (!imports.error.empty()) {
      out.push_back(imports.error);
      continue;
    }
    checked.insert(binary.name);
    std::map<std::string, const char*> doors;
    for (const std::string& symbol : imports.names)
      if (const auto door = doorOf(symbol)) doors.emplace(door->name, door->does);
    for (const auto& [name, does] : doors) {
      const auto entry = std::find_if(list.begin(), list.end(), [&](const ListedImport& l) {
        return l.library == binary.name && (l.symbol == name || l.symbol == "*");
      });
      if (entry != list.end()) {
        used.insert(&*entry);
        continue;
      }
      out.push_back(binary.name + " imports " + name + ", which " + does + " outside the platform's doors (" +
                    binary.file.string() + ").\nOpen the file through platform/regular_file.h (or ini.h), or add " +
                    "this line, with the reason, to platform/tests/" + kImportList.filename().string() + ":\n  " +
                    binary.name + "  " + name + "  <why it may>");
    }
  }
  for (const ListedImport& l : list)
    if (checked.count(l.library) && l.symbol != "*" && !l.optional && !used.count(&l))
      out.push_back(kImportList.filename().string() + ":" + std::to_string(l.line) + ": " + l.library +
                    " no longer imports " + l.symbol + ": remove the line");
  return out;
}

// Every door a built library or program of the tree imports is on the list
// (a library's own file opens, a spelling no scan of the text sees); and
// every entry of the list is still needed. With QZ_FILE_DOOR_LIBS, the
// libraries of that folder are put to it instead.
TEST(FileDoors, EveryImportOfAFileDoorIsOnTheList) {
  std::vector<std::string> problems;
  const std::vector<ListedImport> list = listedImports(&problems);
  const std::vector<Binary> binaries = binariesToCheck(&problems);
  ASSERT_FALSE(binaries.empty()) << "no library or program to check";
  for (std::string& p : unlistedImports(binaries, list)) problems.push_back(std::move(p));
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

// A small library built from each spelling of a door (door_spellings/), put
// to the check through QZ_FILE_DOOR_LIBS: each is reported with its door.
TEST(FileDoors, EachSpellingBuiltAsALibraryIsReported) {
  const struct {
    const char* spelling;
    const char* door;
  } spellings[] = {
      {"open_pointer", "open"},
      {"open_address", "open"},
      {"open_invoke", "open"},
      {"syscall_openat", "syscall"},
      {"sem_open", "sem_open"},
      {"mq_open", "mq_open"},
      {"unix_bind", "bind"},
      {"gzopen", "gzopen"},
      {"zip_source_file", "zip_source_file"},
      {"beast_file_body", "open"},
      {"beast_file", "open"},
      {"spdlog_daily_file_format_sink", "spdlog::details::file_helper::open"},
      {"spdlog_file_helper", "spdlog::details::file_helper::open"},
      {"ssl_ctx_use_serverinfo_file", "SSL_CTX_use_serverinfo_file"},
      {"x509_lookup_load_file_ex", "X509_LOOKUP_ctrl_ex"},
      {"x509_lookup_load_store_ex", "X509_LOOKUP_ctrl_ex"},
      {"x509_load_cert_file_ex", "X509_load_cert_file_ex"},
      {"x509_load_cert_crl_file_ex", "X509_load_cert_crl_file_ex"},
      {"x509_store_load_file_ex", "X509_STORE_load_file_ex"},
      {"x509_store_load_locations_ex", "X509_STORE_load_locations_ex"},
      {"x509_store_set_default_paths_ex", "X509_STORE_set_default_paths_ex"},
      {"ssl_load_client_ca_file_ex", "SSL_load_client_CA_file_ex"},
      {"ossl_store_open_ex", "OSSL_STORE_open_ex"},
      {"conf_modules_load_file_ex", "CONF_modules_load_file_ex"},
      {"filesystem_copy", "std::filesystem::copy"},
      {"copy_file_address", "std::filesystem::copy_file"},
      {"resize_file", "std::filesystem::resize_file"},
      {"truncate", "truncate"},
      {"upper_case", "fopen"},
      {"module_unit", "fopen"},
      {"included_def", "fopen"},
      {"std_system", "system"},
      {"filesystem_rename", "std::filesystem::rename"},
      {"filesystem_remove", "std::filesystem::remove"},
      {"std_rename", "rename"},
      {"bio_ctrl_file_name", "BIO_s_file"},
      {"spliced_fopen", "fopen"},
  };
  const fs::path folder = QZ_FILE_DOOR_SPELLINGS;
  for (const auto& s : spellings)
    ASSERT_TRUE(fs::is_regular_file(folder / (std::string("libdoor_") + s.spelling + ".so"))) << s.spelling;
  // This program itself, run on that folder.
  const std::string command = "QZ_FILE_DOOR_LIBS='" + folder.string() + "' '" +
                              fs::read_symlink("/proc/self/exe").string() +
                              "' --gtest_filter=FileDoors.EveryImportOfAFileDoorIsOnTheList 2>&1";
  std::FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, child)) > 0;) output.append(chunk, n);
  const int status = ::pclose(child);
  EXPECT_NE(status, 0) << output;
  for (const auto& s : spellings) {
    const std::string library = std::string("libdoor_") + s.spelling + ".so";
    EXPECT_NE(output.find(library + " imports " + s.door + ","), std::string::npos)
        << library << " not reported with " << s.door << ":\n"
        << output;
  }
}

// The import check reads names as the list writes them.
TEST(FileDoors, ImportedNamesAreReadAsTheListWritesThem) {
  const struct {
    const char* symbol;
    const char* door;  // null: no door
  } cases[] = {
      {"fopen", "fopen"},
      {"fclose", nullptr},
      {"_ZNSt13basic_filebufIcSt11char_traitsIcEE4openEPKcSt13_Ios_Openmode", "std::basic_filebuf::open"},
      {"_ZNSt14basic_ifstreamIcSt11char_traitsIcEEC1EPKcSt13_Ios_Openmode", "std::basic_ifstream::basic_ifstream"},
      {"_ZNSt14basic_ifstreamIcSt11char_traitsIcEEC1Ev", nullptr},  // no name: opens nothing
      {"_ZNSt10filesystem6removeERKNS_7__cxx114pathERSt10error_code", "std::filesystem::remove"},
      {"_ZNSt10filesystem7__cxx114path15remove_filenameEv", nullptr},
      {"_ZN6spdlog5sinks18rotating_file_sinkISt5mutexEC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEmmbRKNS_"
       "19file_event_handlersE",
       "spdlog::sinks::rotating_file_sink::rotating_file_sink"},
      {"_ZN6spdlog5sinks18rotating_file_sinkISt5mutexE6flush_Ev", nullptr},
      {"_ZN4pugi12xml_document9load_fileEPKcjNS_12xml_encodingE", "pugi::xml_document::load_file"},
  };
  for (const auto& c : cases) {
    const auto door = doorOf(c.symbol);
    EXPECT_EQ(door ? door->name : std::string("(none)"), c.door ? c.door : "(none)") << c.symbol;
  }
}

}  // namespace
