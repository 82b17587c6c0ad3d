#include "recording/nameledger.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "entry/sdkframe.h"

namespace {

constexpr const char* kLedgerMark = ".qz-ledger";
constexpr const char* kHeading = "qz-ledger 2\n";
// Ledgers of the first version, without the movie's state, are still read.
constexpr const char* kFirstHeading = "qz-ledger 1\n";
constexpr const char* kEntries = "older %c %llu %llu %u\nmovie %c %llu %llu %u %llu\n";
constexpr const char* kSeen = "seen %c %c %lld %u %c %u %llu %lld %u %lld %u %llu %llx %llu\n";
// A movie's first bytes hashed for its note: its header and first frame, or as much of them.
constexpr uint64_t kHashedBytes = 1u << 20;

FileIdentity IdentityOf(const struct stat& st) {
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint32_t(st.st_uid)};
}

// Every version of the text has the same length, so a write in place never
// leaves a byte of an earlier one behind it.
// Every field is of its full width, the signed ones with their sign.
std::string Format(const NameLedger::Entries& e) {
  using ull = unsigned long long;
  using ll = long long;
  const FileState& f = e.movieSeen;
  const auto flag = [](bool b) { return b ? 'y' : 'n'; };
  char text[448];
  const int n = std::snprintf(
      text, sizeof text,
      "%solder %c %020llu %020llu %010u\nmovie %c %020llu %020llu %010u %020llu\n"
      "seen %c %c %+020lld %09u %c %010u %020llu %+020lld %09u %+020lld %09u %020llu %016llx %020llu\nend\n",
      kHeading, static_cast<char>(e.olderState), ull(e.older.device), ull(e.older.serial), e.older.owner,
      static_cast<char>(e.movieState), ull(e.movie.device), ull(e.movie.serial), e.movie.owner, ull(e.movieBytes),
      flag(f.noted), flag(f.bornKnown), ll(f.bornSec), f.bornNsec, flag(f.generationKnown), f.generation, ull(f.size),
      ll(f.mtimeSec), f.mtimeNsec, ll(f.ctimeSec), f.ctimeNsec, ull(f.hashed), ull(f.hash), ull(f.growth));
  return std::string(text, n > 0 && n < int(sizeof text) ? static_cast<size_t>(n) : 0);
}

bool Flag(char c, bool* b) {
  if (c != 'y' && c != 'n') return false;
  *b = c == 'y';
  return true;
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

// The movie's state of a "seen" line, its end at *end; false for anything else.
bool ParseSeen(const char* text, FileState* f, int* end) {
  char noted = 0, born = 0, generation = 0;
  long long bs = 0, ms = 0, cs = 0;
  unsigned bn = 0, g = 0, mn = 0, cn = 0;
  unsigned long long size = 0, hashed = 0, hash = 0, growth = 0;
  const std::string format = std::string(kSeen) + "%n";
  if (std::sscanf(text, format.c_str(), &noted, &born, &bs, &bn, &generation, &g, &size, &ms, &mn, &cs, &cn, &hashed,
                  &hash, &growth, end) != 14)
    return false;
  FileState read;
  if (!Flag(noted, &read.noted) || !Flag(born, &read.bornKnown) || !Flag(generation, &read.generationKnown))
    return false;
  read.bornSec = bs, read.bornNsec = bn, read.generation = g, read.size = size;
  read.mtimeSec = ms, read.mtimeNsec = mn, read.ctimeSec = cs, read.ctimeNsec = cn;
  read.hashed = hashed, read.hash = hash, read.growth = growth;
  *f = read;
  return true;
}

// The entries of a whole text, of either version; false for anything else
// (a write a crash cut short).
bool Parse(const std::string& text, NameLedger::Entries* e) {
  char older = 0, movie = 0;
  unsigned long long od = 0, os = 0, md = 0, ms = 0, mb = 0;
  unsigned ou = 0, mu = 0;
  int entriesEnd = 0;
  const bool first = text.compare(0, std::strlen(kFirstHeading), kFirstHeading) == 0;
  if (!first && text.compare(0, std::strlen(kHeading), kHeading) != 0) return false;
  const std::string format = std::string(kEntries) + "%n";
  const char* entries = text.c_str() + std::strlen(kHeading);
  if (std::sscanf(entries, format.c_str(), &older, &od, &os, &ou, &movie, &md, &ms, &mu, &mb, &entriesEnd) != 9)
    return false;
  NameLedger::Entries read;
  const char* rest = entries + entriesEnd;
  int seenEnd = 0;
  if (!first) {
    if (!ParseSeen(rest, &read.movieSeen, &seenEnd)) return false;
    rest += seenEnd;
  }
  if (std::strcmp(rest, "end\n") != 0 || text.size() != static_cast<size_t>(rest - text.c_str()) + 4) return false;
  if (!OlderState(older, &read.olderState) || !MovieState(movie, &read.movieState)) return false;
  read.older = {od, os, ou};
  read.movie = {md, ms, mu};
  read.movieBytes = mb;
  *e = read;
  return true;
}

// FNV-1a over the first n bytes of the file; false when fewer are there.
bool HashOf(int fd, uint64_t n, uint64_t* hash) {
  uint64_t h = 0xcbf29ce484222325ull;
  char block[65536];
  for (uint64_t at = 0; at < n;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, n - at));
    const ssize_t got = ::pread(fd, block, want, static_cast<off_t>(at));
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) h = (h ^ static_cast<unsigned char>(block[i])) * 0x100000001b3ull;
    at += static_cast<uint64_t>(got);
  }
  *hash = h;
  return true;
}

// The file's own state, its first `hashed` bytes hashed (its first bytes up to
// the note's reach when all ones); not noted when it cannot be looked at.
FileState StateOf(int fd, uint64_t hashed) {
  FileState f;
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return f;
  f.bornKnown = (st.stx_mask & STATX_BTIME) != 0;
  if (f.bornKnown) f.bornSec = st.stx_btime.tv_sec, f.bornNsec = st.stx_btime.tv_nsec;
  // A file system that keeps no generation answers with an error.
  unsigned int generation = 0;
  f.generationKnown = ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
  if (f.generationKnown) f.generation = generation;
  f.size = st.stx_size;
  f.mtimeSec = st.stx_mtime.tv_sec, f.mtimeNsec = st.stx_mtime.tv_nsec;
  f.ctimeSec = st.stx_ctime.tv_sec, f.ctimeNsec = st.stx_ctime.tv_nsec;
  f.hashed = hashed == UINT64_MAX ? std::min(f.size, kHashedBytes) : hashed;
  f.noted = f.hashed <= f.size && HashOf(fd, f.hashed, &f.hash);
  return f;
}

// The file of that identity is, by its note, the one the recorder left.
bool Matches(const FileState& now, const FileState& seen, SinceNoted since) {
  if (!now.noted || !seen.noted) return false;
  // Another file that took a freed serial is born later, or of another generation.
  if (seen.bornKnown && now.bornKnown && (seen.bornSec != now.bornSec || seen.bornNsec != now.bornNsec))
    return false;
  if (seen.generationKnown && now.generationKnown && seen.generation != now.generation) return false;
  if (now.hashed != seen.hashed || now.hash != seen.hash) return false;
  const bool sameWrite = now.size == seen.size && now.mtimeSec == seen.mtimeSec && now.mtimeNsec == seen.mtimeNsec;
  const bool sameChange = now.ctimeSec == seen.ctimeSec && now.ctimeNsec == seen.ctimeNsec;
  switch (since) {
    case SinceNoted::Unchanged: return sameWrite && sameChange;
    case SinceNoted::Moved: return sameWrite;
    case SinceNoted::Grown:
      if (sameWrite && sameChange) return true;
      // Bytes appended after a note of none cannot be told from anyone's.
      return seen.hashed != 0 && now.size > seen.size && now.size - seen.size <= seen.growth;
  }
  return false;
}

}  // namespace

namespace {
// The state of the file of that identity at the path, `hashed` bytes hashed as StateOf.
FileState StateAt(const std::string& path, const FileIdentity& file, uint64_t hashed) {
  // A link at the name is not the movie, whatever it leads to; the platform's
  // reader opens regular files only, and what it opened is judged again. The
  // look takes no readers' turn: another program's lock on the movie must not
  // hold a recording up.
  if (!file.known() || !(IdentityAt(path) == file)) return {};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(platform::openRegularFileAtOnce(path), &std::fclose);
  if (!stream) return {};
  const int fd = ::fileno(stream.get());
  return IdentityOfOpen(fd) == file ? StateOf(fd, hashed) : FileState{};
}
}  // namespace

FileState StateAt(const std::string& path, const FileIdentity& file) { return StateAt(path, file, UINT64_MAX); }

bool LeftAsNoted(const std::string& path, const FileIdentity& file, const FileState& seen, SinceNoted since,
                 FileState* now) {
  if (!seen.noted) return false;
  const FileState state = StateAt(path, file, seen.hashed);
  if (!Matches(state, seen, since)) return false;
  if (now != nullptr) {
    *now = state;
    now->growth = seen.growth;
  }
  return true;
}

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
  char text[512];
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
