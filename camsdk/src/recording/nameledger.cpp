#include "recording/nameledger.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entry/sdkframe.h"

namespace {

constexpr const char* kLedgerMark = ".qz-ledger";
constexpr const char* kHeading = "qz-ledger 1\n";

FileIdentity IdentityOf(const struct stat& st) {
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint32_t(st.st_uid)};
}

// Every version of the text has the same length, so a write in place never
// leaves a byte of an earlier one behind it.
std::string Format(const NameLedger::Entries& e) {
  char text[192];
  const int n = std::snprintf(
      text, sizeof text, "%solder %c %020llu %020llu %010u\nmovie %c %020llu %020llu %010u %020llu\nend\n", kHeading,
      static_cast<char>(e.olderState), static_cast<unsigned long long>(e.older.device),
      static_cast<unsigned long long>(e.older.serial), e.older.owner, static_cast<char>(e.movieState),
      static_cast<unsigned long long>(e.movie.device), static_cast<unsigned long long>(e.movie.serial), e.movie.owner,
      static_cast<unsigned long long>(e.movieBytes));
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

bool OlderState(char c, NameLedger::Older* state) {
  using O = NameLedger::Older;
  for (const O s : {O::None, O::Aside, O::Removing})
    if (c == static_cast<char>(s)) return *state = s, true;
  return false;
}

bool MovieState(char c, NameLedger::Movie* state) {
  using M = NameLedger::Movie;
  for (const M s : {M::None, M::Pending, M::Made, M::Framed, M::Removing})
    if (c == static_cast<char>(s)) return *state = s, true;
  return false;
}

// The entries of a whole text; false for anything else (a write a crash cut short).
bool Parse(const std::string& text, NameLedger::Entries* e) {
  char older = 0, movie = 0;
  unsigned long long od = 0, os = 0, md = 0, ms = 0, mb = 0;
  unsigned ou = 0, mu = 0;
  int end = 0;
  const std::string format = std::string(kHeading) + "older %c %llu %llu %u\nmovie %c %llu %llu %u %llu\nend\n%n";
  if (std::sscanf(text.c_str(), format.c_str(), &older, &od, &os, &ou, &movie, &md, &ms, &mu, &mb, &end) != 9)
    return false;
  if (static_cast<size_t>(end) != text.size()) return false;
  NameLedger::Entries read;
  if (!OlderState(older, &read.olderState) || !MovieState(movie, &read.movieState)) return false;
  read.older = {od, os, ou};
  read.movie = {md, ms, mu};
  read.movieBytes = mb;
  *e = read;
  return true;
}

}  // namespace

FileIdentity IdentityAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

FileIdentity IdentityOfOpen(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

std::string NameLedger::NameFor(const std::string& movieName) { return movieName + kLedgerMark; }

NameLedger::Taken NameLedger::Take(const std::string& movieName) {
  Release();
  const std::string path = NameFor(movieName);
  // A few rounds at most: each one lost only to a recording that let go of
  // its ledger (removed it) just as this one opened it.
  for (int round = 0; round < 4; ++round) {
    struct stat looked {};
    platform::UniqueFile file;
    bool made = false;
    if (::lstat(path.c_str(), &looked) != 0) {
      if (errno != ENOENT) return Taken::Refused;
      file.reset(platform::openRegularFileForWriting(path, platform::FileWrite::Create));
      if (!file && errno == EEXIST) continue;
      made = static_cast<bool>(file);
    } else {
      // Only the user's own regular file of one name is taken for a ledger;
      // what another user or program put there is left as it is.
      if (!S_ISREG(looked.st_mode) || looked.st_uid != ::geteuid() || looked.st_nlink != 1) {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording: %s is not the recorder's: nothing beside %s is settled\n", path.c_str(),
                              movieName.c_str());
        return Taken::Refused;
      }
      file.reset(platform::openRegularFileForWriting(path, platform::FileWrite::Update));
    }
    struct stat opened {};
    if (!file || ::fstat(::fileno(file.get()), &opened) != 0) {
      const int error = errno;
      OutputDebugLogFormatA("Recording: %s cannot be opened: %s\n", path.c_str(), std::strerror(error));
      return Taken::Refused;
    }
    if (!made && IdentityOf(opened) != IdentityOf(looked)) continue;
    if (::flock(::fileno(file.get()), LOCK_EX | LOCK_NB) != 0) {
      SENCOR_COVER();
      return Taken::Busy;
    }
    // The holder before may have removed it between the open and the lock.
    if (IdentityAt(path) != IdentityOf(opened)) continue;
    movieName_ = movieName;
    path_ = path;
    file_ = std::move(file);
    entries_ = {};
    // An empty ledger notes nothing: one just made, or one whose recording
    // ended before it had anything to note.
    if (!made && opened.st_size != 0 && !Read()) {
      SENCOR_COVER();
      OutputDebugLogFormatA("Recording: %s could not be read: nothing it noted is acted on\n", path.c_str());
      entries_ = {};
    }
    return Taken::Held;
  }
  OutputDebugLogFormatA("Recording: %s kept changing as it was taken\n", path.c_str());
  return Taken::Refused;
}

bool NameLedger::Read() {
  char text[256];
  const ssize_t got = ::pread(::fileno(file_.get()), text, sizeof text, 0);
  return got > 0 && Parse(std::string(text, static_cast<size_t>(got)), &entries_);
}

bool NameLedger::Write() {
  if (!file_) return false;
  const std::string text = Format(entries_);
  const int fd = ::fileno(file_.get());
  if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    const int error = errno;
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording: %s not written: %s\n", path_.c_str(), std::strerror(error));
    return false;
  }
  // A machine that ends finds the note as far as the files it names.
  if (::fdatasync(fd) != 0) {
    const int error = errno;
    OutputDebugLogFormatA("Recording: %s not synced to the disk: %s\n", path_.c_str(), std::strerror(error));
  }
  return true;
}

void NameLedger::Release() {
  if (!file_) return;
  struct stat own {};
  if (!entries_.settled()) {
    Write();
  } else if (::fstat(::fileno(file_.get()), &own) == 0 && IdentityAt(path_) == IdentityOf(own) &&
             ::unlink(path_.c_str()) != 0) {
    // Removed while it is still this ledger at its name, and still locked.
    const int error = errno;
    OutputDebugLogFormatA("Recording: %s not removed: %s\n", path_.c_str(), std::strerror(error));
  }
  file_.reset();
  entries_ = {};
  movieName_.clear();
  path_.clear();
}
