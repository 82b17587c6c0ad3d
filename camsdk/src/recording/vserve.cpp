#include "recording/vserve.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "entry/sdkframe.h"
#include "platform/events.h"
#include "platform/file_use.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "recording/nameledger.h"
#include "recording/recordtime.h"
#include "recording/vcoder.h"

namespace {

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmApp = 0x8000;
constexpr uint64_t kQuitRequest = 0x51554954;  // "QUIT"
constexpr uint64_t kAviSizeLimit = 0x78000000;
constexpr uint64_t kWriterSizeLimit = 0x12C000000;

// Set on a server thread whose server was destroyed from inside its own
// callback: the thread then leaves without touching the server again.
thread_local bool t_serverGone = false;

std::mutex g_testSeamLock;
std::function<uint64_t(const std::string&)> g_freeSpaceForTests;
std::function<void()> g_afterAnyNextStartForTests;
std::function<void()> g_afterReplacedGoesForTests;
std::function<void()> g_beforeTheNameIsTakenForTests;
std::function<void()> g_afterTheNameIsTakenForTests;
std::function<void()> g_beforeARemovalForTests;
std::function<void()> g_afterARemovalMovesForTests;

// Takes a one-shot test seam and runs it, outside the seams' lock.
void RunSeamOnce(std::function<void()>& seam) {
  std::function<void()> run;
  {
    std::lock_guard lock(g_testSeamLock);
    run = std::exchange(seam, nullptr);
  }
  if (run) run();
}

// The callback code of a stop reason the thread raised.
int NoticeOf(uint32_t reason) {
  switch (reason) {
    case CVServe::kReasonTimeLimit: return 1;
    case CVServe::kReasonDiskReserve:
    case CVServe::kReasonDiskFull: return 2;
    case CVServe::kReasonFileSize: return 3;
    default: return 4;  // the coder failed
  }
}

int32_t Elapsed(int32_t later, int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// The full path a name stands for (as GetFullPathName gives it); empty when
// it cannot be formed or does not fit the 260 characters of a file name.
std::string FullPathOf(const char* name) {
  if (name == nullptr || *name == 0) return {};
  std::error_code ec;
  std::string full = std::filesystem::absolute(name, ec).lexically_normal().string();
  if (ec || full.size() >= 260) return {};
  return full;
}

// What a recording finds under its file's name.
enum class NameHolds {
  Nothing,  // no file: the coder makes one
  File,     // a regular file, or a link to one or to nothing: moved aside and replaced
  Other,    // a FIFO, a device, a folder (or a link to one): never written to
};

NameHolds WhatNameHolds(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_type own = fs::symlink_status(name, ec).type();
  if (own == fs::file_type::not_found) return NameHolds::Nothing;
  if (own == fs::file_type::regular) return NameHolds::File;
  if (own != fs::file_type::symlink) return NameHolds::Other;
  const fs::file_type target = fs::status(name, ec).type();
  return target == fs::file_type::regular || target == fs::file_type::not_found ? NameHolds::File : NameHolds::Other;
}

// A file moved aside is named after the name and its own file serial number
// (inode): "<name>.replaced-<serial>". A file on its way out is moved first
// to "<its name>.removing-<serial>", the serial of the file the removal is
// for. Only the files the name's ledger notes under such names are ever
// acted on, and only while they are still what it noted.
constexpr const char* kAsideMark = ".replaced-";
constexpr const char* kRemovalMark = ".removing-";

// A name of the name's folder marked with a file's serial.
std::string SerialName(const std::string& name, const char* mark, uint64_t serial) {
  char number[24];
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(serial));
  return name + mark + number;
}

std::string AsideNameOf(const std::string& name, uint64_t serial) { return SerialName(name, kAsideMark, serial); }

// The name holds that very file (not another of the same name).
bool HoldsFile(const std::string& name, const FileIdentity& file) { return file.known() && IdentityAt(name) == file; }

// The file moved aside goes back to its name only while nothing is there: a
// file another program put at the name stays, and the one moved aside keeps
// its aside name, where the ledger keeps it until the next recording.
bool PutBack(const std::string& aside, const std::string& name) {
  if (platform::renameNoReplace(aside, name)) return true;
  const int error = errno;
  OutputDebugLogFormatA("Recording: %s not put back from %s: %s\n", name.c_str(), aside.c_str(), std::strerror(error));
  return false;
}

// Removes the name when it holds that very file, as the recorder left it
// (seen: its note; none: the file by its identity alone, for a name that
// only ever held the recorder's own link to it): one another program put
// there since, or wrote over since, is not the recorder's to remove. What the
// name holds is moved in one step to a name of the file's own serial and
// judged there, so that a file or a link put at the name between the look
// and the removal goes back instead; a process that ends in between leaves
// it under that name, where the ledger's next start finds it.
bool RemoveIfHolds(const std::string& name, const FileIdentity& file, const FileState* seen = nullptr) {
  const auto holds = [&](const std::string& at, SinceNoted since) {
    return seen == nullptr ? HoldsFile(at, file) : LeftAsNoted(at, file, *seen, since);
  };
  if (!holds(name, SinceNoted::Unchanged)) return false;
  RunSeamOnce(g_beforeARemovalForTests);
  const std::string judged = SerialName(name, kRemovalMark, file.serial);
  if (!platform::renameNoReplace(name, judged)) return false;
  RunSeamOnce(g_afterARemovalMovesForTests);
  std::error_code ec;
  if (holds(judged, SinceNoted::Moved)) return std::filesystem::remove(judged, ec);
  PutBack(judged, name);
  return false;
}

// Finishes a removal of the file from the name that a process ended in: the
// file goes from its removal name (or from the name, when the move never
// came) while it is as the removal noted it; another program's file that the
// removal moved there, put at the name between the removal's look and its
// move, goes back to the name while that is free.
void FinishRemoval(const std::string& name, const FileIdentity& file, const FileState* seen = nullptr) {
  const std::string judged = SerialName(name, kRemovalMark, file.serial);
  std::error_code ec;
  if (seen == nullptr ? HoldsFile(judged, file) : LeftAsNoted(judged, file, *seen, SinceNoted::Moved)) {
    if (!std::filesystem::remove(judged, ec))
      OutputDebugLogFormatA("Recording: %s not removed: %s\n", judged.c_str(), ec.message().c_str());
  } else if (IdentityAt(judged).known()) {
    SENCOR_COVER();
    if (PutBack(judged, name)) OutputDebugLogFormatA("Recording: %s put back from %s\n", name.c_str(), judged.c_str());
  }
  RemoveIfHolds(name, file, seen);
}

// The name holds the movie with at least the bytes it had once its first
// frame was in it, as the recorder left it then, or with frames appended.
bool HoldsItsFrames(const std::string& name, const FileIdentity& movie, const FileState& seen) {
  FileState frames = seen;
  frames.growth = UINT64_MAX;
  return LeftAsNoted(name, movie, frames, SinceNoted::Grown);
}

// An empty regular file of the user's own, of one name, not the older file:
// what a recording made at the name before it could note it.
bool MadeUnnoted(const std::string& name, const FileIdentity& older) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1 &&
         st.st_uid == ::geteuid() && IdentityAt(name) != older;
}
}  // namespace

CVServe::CVServe() { SENCOR_COVER(); }

CVServe::~CVServe() {
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      // Destroyed from its own callback: a thread cannot wait for itself.
      SENCOR_COVER();
      t_serverGone = true;
      m_thread.detach();
    } else {
      const platform::ThreadId id = m_dwThreadId.load();
      if (id != 0) platform::postThreadMessage(id, kWmQuit, 0, 0);
      // The coder and the queue stay until the thread can no longer use them.
      m_thread.join();
    }
  }
  // A recording the thread never closed: its file is closed here (no one is
  // left to be told of a failed sync; it keeps the file moved aside as well).
  const bool closed = m_lState.load() != kIdle && m_pCoder && m_pCoder->Close() != 0;
  m_pCoder.reset();
  if (m_lState.load() != kIdle) SettleReplaced(closed && m_dwFramesWritten.load() != 0);
}

int CVServe::StartThread() {
  if (m_thread.joinable()) return 0;
  // Posts are refused until the thread has its queue: wait for it.
  platform::Event ready(platform::Event::Reset::Manual);
  try {
    m_thread = std::thread([this, &ready] {
      platform::createThreadQueue();
      m_dwThreadId.store(platform::currentThreadId());
      ready.set();
      ThreadMain();
    });
  } catch (const std::system_error&) {
    return 0;
  }
  ready.wait();
  return 1;
}

int CVServe::SetFrameRate(uint32_t rate, uint32_t scale) {
  m_dwFrameRate = rate;
  m_dwRateScale = scale;
  return 1;
}

int CVServe::SetColorDepth(int bits) {
  m_lColorDepth = bits;
  return 1;
}

int CVServe::SetTimeLimit(uint32_t ms) {
  m_dwTimeLimit = ms;
  return 1;
}

int CVServe::SetInterval(uint32_t ms) {
  m_dwInterval = ms;
  return 1;
}

int CVServe::SetNoWake(int noWake) {
  m_bNoWake = noWake;
  return 1;
}

int CVServe::SetCallback(Callback callback, int64_t context) {
  m_pCallback = callback;
  m_llContext = context;
  return 1;
}

int CVServe::SetDiskReserve(const ULARGE_INTEGER* reserve) {
  m_qwDiskReserve = reserve != nullptr ? reserve->QuadPart : 0;
  return 1;
}

int CVServe::SetFileName(const char* name) {
  SENCOR_COVER();
  std::memset(m_szFileName, 0, sizeof m_szFileName);
  m_pLastSeparator = nullptr;
  if (name == nullptr || *name == 0) return 1;
  const std::string full = FullPathOf(name);
  if (full.empty()) {
    SENCOR_COVER();
    return 1;
  }
  std::memcpy(m_szFileName, full.c_str(), full.size());
  m_pLastSeparator = std::strrchr(m_szFileName, '/');
  // An existing file of the name goes only once a recording onto it is under way (OpenReplacing).
  return 1;
}

bool CVServe::FullPathFits(const char* name) { return !FullPathOf(name).empty(); }

uint32_t CVServe::SetExternalBuffer(uint32_t size, uint8_t* buffer) {
  m_dwOutsideSize = size;
  m_pOutside = buffer;
  return m_dwFrameSize != 0 ? m_dwFrameSize + 4 : 0;
}

int CVServe::CreateCoder(uint32_t format, const tagSIZE* size) {
  SENCOR_COVER();
  m_qwFileSizeLimit = kAviSizeLimit;
  m_pCoder.reset();
  std::unique_ptr<CVCoder> coder = MakeMovieCoder(format);
  if (!coder) return 0;
  const bool writer = format == kFormatAV2A || format == kFormatAV2N;
  return AdoptCoder(std::move(coder), size, writer ? kWriterSizeLimit : kAviSizeLimit);
}

int CVServe::AdoptCoder(std::unique_ptr<CVCoder> coder, const tagSIZE* size, uint64_t fileSizeLimit) {
  m_pCoder = std::move(coder);
  if (!m_pCoder) return 0;
  m_qwFileSizeLimit = fileSizeLimit;
  m_dwFrameRate = m_pCoder->SetFrameRate(m_dwFrameRate, m_dwRateScale);
  m_pCoder->SetColorDepth(m_lColorDepth);
  m_dwFrameSize = m_pCoder->SetImageSize(size);
  return 1;
}

void CVServe::SetFreeSpaceForTests(std::function<uint64_t(const std::string& folder)> freeBytes) {
  std::lock_guard lock(g_testSeamLock);
  g_freeSpaceForTests = std::move(freeBytes);
}

void CVServe::RunAfterAnyNextStartForTests(std::function<void()> run) {
  std::lock_guard lock(g_testSeamLock);
  g_afterAnyNextStartForTests = std::move(run);
}

void CVServe::RunAfterReplacedGoesForTests(std::function<void()> run) {
  std::lock_guard lock(g_testSeamLock);
  g_afterReplacedGoesForTests = std::move(run);
}

void CVServe::RunBeforeTheNameIsTakenForTests(std::function<void()> run) {
  std::lock_guard lock(g_testSeamLock);
  g_beforeTheNameIsTakenForTests = std::move(run);
}

void CVServe::RunAfterTheNameIsTakenForTests(std::function<void()> run) {
  std::lock_guard lock(g_testSeamLock);
  g_afterTheNameIsTakenForTests = std::move(run);
}

void CVServe::RunBeforeARemovalForTests(std::function<void()> run) {
  std::lock_guard lock(g_testSeamLock);
  g_beforeARemovalForTests = std::move(run);
}

void CVServe::RunAfterARemovalMovesForTests(std::function<void()> run) {
  std::lock_guard lock(g_testSeamLock);
  g_afterARemovalMovesForTests = std::move(run);
}

uint64_t CVServe::FreeBytes() const {
  if (m_pLastSeparator == nullptr) return UINT64_MAX;
  const std::string folder(m_szFileName, static_cast<size_t>(m_pLastSeparator + 1 - m_szFileName));
  {
    std::lock_guard lock(g_testSeamLock);
    if (g_freeSpaceForTests) return g_freeSpaceForTests(folder);
  }
  std::error_code ec;
  const auto space = std::filesystem::space(folder, ec);
  return ec ? UINT64_MAX : space.available;
}

bool CVServe::NamesTheFile(const char* path) const {
  return m_szFileName[0] != 0 && m_pLastSeparator != nullptr && path != nullptr && FullPathOf(path) == m_szFileName;
}

bool CVServe::PrepareName(const char* path) {
  std::lock_guard lock(m_replaceLock);
  // A file the last recording left for a discard is no longer its own to remove.
  m_discardable.clear();
  m_keptOlder = {};
  m_made = {};
  m_ledger.Release();
  // A FIFO, a device or a folder is no movie file: opening one to write could
  // wait for a reader without end, or die with it. Nothing is made beside it.
  if (path != nullptr && WhatNameHolds(path) == NameHolds::Other) {
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording not started: %s: not a regular file\n", path);
    return false;
  }
  if (!NamesTheFile(path)) return true;
  // The name's ledger is this recording's until its close; a recording that
  // runs onto the name keeps it. Without it the file is not the recorder's
  // to make.
  switch (m_ledger.Take(m_szFileName)) {
    case NameLedger::Taken::Held: break;
    case NameLedger::Taken::Busy:
      SENCOR_COVER();
      OutputDebugLogFormatA("Recording not started: %s is being recorded\n", m_szFileName);
      if (m_pCoder) m_pCoder->OpenRefused();
      return false;
    case NameLedger::Taken::Refused:
      SENCOR_COVER();
      OutputDebugLogFormatA("Recording not started: %s: its ledger %s cannot be kept\n", m_szFileName,
                            NameLedger::NameFor(m_szFileName).c_str());
      if (m_pCoder) m_pCoder->OpenRefused();
      return false;
  }
  SettleLeftOver();
  // The ledger takes its room before the disk is measured for the start,
  // when it is to note an older file.
  if (WhatNameHolds(m_szFileName) == NameHolds::File && !m_ledger.Write()) {
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording not started: %s: its ledger cannot be written\n", m_szFileName);
    m_ledger.Release();
    return false;
  }
  return true;
}

void CVServe::ReleaseName() {
  std::lock_guard lock(m_replaceLock);
  m_ledger.Release();
}

void CVServe::SettleLeftOver() {
  // What a recording that ended without its close (a process killed) noted
  // beside the name, and nothing else, each file only while it is still the
  // one noted: a removal it was in is finished; the older file it moved
  // aside goes back when its own movie holds no frame (that goes), and stays
  // beside a movie of frames, which is never removed for it, until the next
  // recording onto the name.
  using Older = NameLedger::Older;
  using Movie = NameLedger::Movie;
  NameLedger::Entries& e = m_ledger.entries();
  if (e.olderState == Older::None && e.movieState == Movie::None) return;
  const std::string name = m_szFileName;
  if (e.movieState == Movie::Removing) {
    SENCOR_COVER();
    FinishRemoval(name, e.movie, &e.movieSeen);
    e.movieState = Movie::None;
  } else if (e.movieState == Movie::Pending) {
    // Ended between making its file at the name and noting it.
    const bool made = e.olderState == Older::Aside && MadeUnnoted(name, e.older);
    e.movie = made ? IdentityAt(name) : FileIdentity{};
    e.movieSeen = made ? StateAt(name, e.movie) : FileState{};
    e.movieState = made ? Movie::Made : Movie::None;
  }
  const std::string aside = AsideNameOf(name, e.older.serial);
  if (e.olderState == Older::Removing) {
    SENCOR_COVER();
    FinishRemoval(aside, e.older);
    e.olderState = Older::None;
  } else if (e.olderState == Older::Aside) {
    if (HoldsFile(name, e.older)) {
      // Never moved, or a move that ended half way, its file under both names: the name keeps it.
      RemoveIfHolds(aside, e.older);
      e.olderState = Older::None;
    } else if (!HoldsFile(aside, e.older)) {
      e.olderState = Older::None;
    } else if (e.movieState == Movie::Framed && HoldsItsFrames(name, e.movie, e.movieSeen)) {
      SENCOR_COVER();
      OutputDebugLogFormatA(
          "Recording: %s kept beside %s, the movie of a recording that ended without its close; "
          "it goes at the next recording onto the name while the movie holds it\n",
          aside.c_str(), name.c_str());
    } else {
      // Its own movie of no frame goes while it is as the recorder left it; a
      // file anyone wrote there since, or the movie grown since (by its first
      // frame, or by what a user appended), stays, and the older file beside it.
      FileState now;
      const bool own =
          e.movieState == Movie::Made && LeftAsNoted(name, e.movie, e.movieSeen, SinceNoted::Unchanged, &now);
      if (own || !IdentityAt(name).known()) {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording: %s put back from %s\n", name.c_str(), aside.c_str());
      } else {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording: %s holds a file not as the recorder left it: it stays\n", name.c_str());
      }
      GiveTheNameBack(own ? e.movie : FileIdentity{}, now);
    }
  }
  if (e.olderState == Older::None) e = {};
  m_ledger.Write();
}

void CVServe::GiveTheNameBack(const FileIdentity& own, const FileState& seen) {
  // The recording's own file goes, as it was seen (not one another program
  // put at the name since, nor wrote over), and the file moved aside takes
  // the name that frees; while another program's file holds the name, it
  // stays beside it.
  // A file this process made and could not look at since (no descriptor to
  // spare) is known by its identity alone, as it was before any note.
  NameLedger::Entries& e = m_ledger.entries();
  const bool asSeen = seen.noted ? LeftAsNoted(m_szFileName, own, seen, SinceNoted::Unchanged)
                                 : own.known() && HoldsFile(m_szFileName, own);
  if (asSeen) {
    e.movie = own;
    e.movieSeen = seen;
    e.movieState = NameLedger::Movie::Removing;
    m_ledger.Write();
    RemoveIfHolds(m_szFileName, own, seen.noted ? &seen : nullptr);
  }
  e.movieState = NameLedger::Movie::None;
  if (e.olderState == NameLedger::Older::Aside) {
    const std::string aside = AsideNameOf(m_szFileName, e.older.serial);
    if (!HoldsFile(aside, e.older) || PutBack(aside, m_szFileName)) {
      e.olderState = NameLedger::Older::None;
    } else {
      SENCOR_COVER();
      OutputDebugLogFormatA(
          "Recording: %s kept beside %s, whose name is taken\n",
          aside.c_str(), m_szFileName);
    }
  }
  m_ledger.Write();
}

bool CVServe::DropOlder() {
  NameLedger::Entries& e = m_ledger.entries();
  if (e.olderState != NameLedger::Older::Aside) return false;
  // Only while it is the file moved aside: one put under that name since stays.
  e.olderState = NameLedger::Older::Removing;
  m_ledger.Write();
  RemoveIfHolds(AsideNameOf(m_szFileName, e.older.serial), e.older);
  e.olderState = NameLedger::Older::None;
  m_ledger.Write();
  return true;
}

bool CVServe::RoomFor(uint64_t freeBytes) const {
  return FramesThatFit(freeBytes) != 0 &&
         (freeBytes == UINT64_MAX || m_qwDiskReserve == 0 || m_qwDiskReserve < freeBytes);
}

bool CVServe::RoomToStart(uint64_t freeBytes) const {
  // A disk that cannot take a frame and close the file gets no file at all,
  // nor one whose first frame would leave less free than the reserve.
  if (RoomFor(freeBytes)) return true;
  if (FramesThatFit(freeBytes) == 0) {
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording not started: %s: the disk is full\n", m_szFileName);
    return false;
  }
  SENCOR_COVER();
  OutputDebugLogFormatA("Recording not started: %s: the disk has less free than its reserve\n", m_szFileName);
  return false;
}

bool CVServe::OpenReplacing(const char* path) {
  // A file of the name is moved aside, not deleted, until the recording is
  // under way (its first frame on the disk): a coder that cannot open, or a
  // recording that ends before that, puts it back as it was. The coder then
  // writes through the file the recorder made afresh at the name (its
  // descriptor), never opening the name: a link or a file another program
  // puts there meanwhile is never followed, emptied or written. Each step is
  // noted in the name's ledger before it is taken, so that a process that
  // ends anywhere leaves what the next start onto the name settles.
  using Older = NameLedger::Older;
  using Movie = NameLedger::Movie;
  platform::UniqueFile made;
  FileIdentity own;
  const bool named = NamesTheFile(path);
  std::unique_lock lock(m_replaceLock, std::defer_lock);
  if (named) {
    lock.lock();
    if (!m_ledger.Held()) return false;
    // What an earlier recording kept beside its own movie of frames goes
    // now at the latest: at most one older file is ever the recorder's.
    // Beside anything else at the name it stays, the user's from now on.
    NameLedger::Entries& e = m_ledger.entries();
    if (e.olderState == Older::Aside && !(e.movieState == Movie::Framed &&
                                         HoldsItsFrames(m_szFileName, e.movie, e.movieSeen))) {
      SENCOR_COVER();
      OutputDebugLogFormatA(
          "Recording: %s stays beside %s, which holds no movie of the recorder's; the recorder no longer "
          "removes it\n",
          AsideNameOf(m_szFileName, e.older.serial).c_str(), m_szFileName);
      e = {};
      m_ledger.Write();
    } else if (DropOlder()) {
      SENCOR_COVER();
    }
    e = {};
    const FileIdentity looked =
        WhatNameHolds(m_szFileName) == NameHolds::File ? IdentityAt(m_szFileName) : FileIdentity{};
    if (looked.known()) {
      e.older = looked;
      e.olderState = Older::Aside;
      e.movieState = Movie::Pending;
      if (!m_ledger.Write()) {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording not started: %s: its ledger cannot be written\n", m_szFileName);
        e = {};
        return false;
      }
      // A taken aside name (another link to the same file, which a rename
      // would leave in place, or anyone's file) keeps the file where it is.
      const std::string aside = AsideNameOf(m_szFileName, looked.serial);
      if (!platform::renameNoReplace(m_szFileName, aside)) {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording not started: %s cannot be moved aside\n", m_szFileName);
        e = {};
        m_ledger.Write();
        return false;
      }
      // A file that took the name between the look and the move is not the one to move.
      if (!HoldsFile(aside, looked)) {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording not started: %s changed as it was moved aside\n", m_szFileName);
        PutBack(aside, m_szFileName);
        e = {};
        m_ledger.Write();
        return false;
      }
    }
    RunSeamOnce(g_beforeTheNameIsTakenForTests);
    made.reset(platform::openRegularFileForWriting(m_szFileName, platform::FileWrite::Create));
    own = made ? IdentityOfOpen(::fileno(made.get())) : FileIdentity{};
    if (!own.known()) {
      // Another program's file now, or a name that cannot be written: left as it is.
      const int error = errno;
      SENCOR_COVER();
      OutputDebugLogFormatA("Recording not started: %s cannot be written: %s\n", m_szFileName, std::strerror(error));
      m_pCoder->OpenRefused();
      made.reset();
      GiveTheNameBack({}, {});
      return false;
    }
    RunSeamOnce(g_afterTheNameIsTakenForTests);
    if (e.olderState == Older::Aside) {
      e.movie = own;
      e.movieSeen = StateAt(m_szFileName, own);
      e.movieState = Movie::Made;
      if (!m_ledger.Write()) {
        SENCOR_COVER();
        OutputDebugLogFormatA("Recording not started: %s: its ledger cannot be written\n", m_szFileName);
        m_pCoder->OpenRefused();
        const FileState seen = e.movieSeen;
        made.reset();
        GiveTheNameBack(own, seen);
        return false;
      }
    }
  }
  if (!(made ? m_pCoder->OpenOn(path, ::fileno(made.get())) : m_pCoder->Open(path))) {
    SENCOR_COVER();
    if (made) {
      // Released first: closing it later would write into the file put back.
      const uint32_t error = m_pCoder->GetErrorCode();
      m_pCoder->Close();
      m_pCoder->SetErrorCode(error);
      const FileState seen = StateAt(m_szFileName, own);
      made.reset();
      // What the coder made of the recorder's file goes, and the file moved aside takes the name that frees.
      GiveTheNameBack(own, seen);
    }
    return false;
  }
  if (made && !HoldsFile(m_szFileName, own)) {
    // Another program took the name from the recorder's file as it was made
    // (a link, its own file renamed over it): its file is left as it is, and
    // a recording no one could find at its name is not started.
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording not started: %s was taken by another program\n", m_szFileName);
    m_pCoder->Close();
    m_pCoder->OpenRefused();
    const FileState seen = StateAt(m_szFileName, own);
    made.reset();
    GiveTheNameBack(own, seen);
    return false;
  }
  if (named) {
    m_made = own;
    m_madeFile = std::move(made);
    NoteOpened();
  }
  return true;
}

void CVServe::DropReplaced() {
  {
    std::lock_guard lock(m_replaceLock);
    if (!DropOlder()) return;
  }
  RunSeamOnce(g_afterReplacedGoesForTests);
}

bool CVServe::OlderAside() {
  std::lock_guard lock(m_replaceLock);
  return m_ledger.entries().olderState == NameLedger::Older::Aside;
}

void CVServe::NoteOpened() {
  NameLedger::Entries& e = m_ledger.entries();
  if (e.olderState != NameLedger::Older::Aside || !m_madeFile) return;
  // What the coder wrote at its open leaves its buffers now and is noted: a
  // movie found just so holds no frame and goes. A coder that holds its
  // header back leaves the note of an empty file. No byte appended since is
  // taken as the recorder's: its first frame cannot be told from what a user
  // appended, and a movie grown so stays.
  m_pCoder->FlushHeader();
  const FileState seen = StateAt(m_szFileName, m_made);
  if (!seen.noted) return;
  e.movieSeen = seen;
  m_ledger.Write();
}

void CVServe::NoteFramed() {
  std::lock_guard lock(m_replaceLock);
  NameLedger::Entries& e = m_ledger.entries();
  if (!m_madeFile) return;
  FileState seen = StateAt(m_szFileName, m_made);
  if (!seen.noted) return;
  // Frames follow without a note: a movie of frames is never removed for them.
  seen.growth = UINT64_MAX;
  e.movieState = NameLedger::Movie::Framed;
  e.movieBytes = seen.size;
  e.movieSeen = seen;
  m_ledger.Write();
}

void CVServe::DropReplacedOnceOnDisk() {
  if (!OlderAside()) return;
  // A writer keeps the first frame in its buffers for a while, the system in
  // its cache: a process or a machine that ends before they reach the disk
  // would leave an empty file and nothing to put back. Once the frame is in
  // the file, the ledger says so: a process that ends from then on leaves
  // the movie at its name.
  if (m_pCoder->FlushFile() != 1) {
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording: %s kept aside until its replacement is closed\n", m_szFileName);
    return;
  }
  NoteFramed();
  if (SyncMadeFile() != OnDisk::Whole) {
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording: %s kept aside until its replacement is closed\n", m_szFileName);
    return;
  }
  DropReplaced();
}

CVServe::OnDisk CVServe::SyncMadeFile() {
  if (!m_madeFile) return OnDisk::NotAtName;
  // Through the recorder's own descriptor, never by the name: any descriptor
  // of the file syncs what was written through the coder's.
  const platform::DiskSync synced = platform::syncWrittenFile(::fileno(m_madeFile.get()), m_szFileName);
  if (synced == platform::DiskSync::Failed) {
    // A sync that failed once may succeed the next time with the bytes lost:
    // the recording is unsure from here on.
    const int error = errno;
    SENCOR_COVER();
    OutputDebugLogFormatA("Recording: %s not synced to the disk: %s\n", m_szFileName, std::strerror(error));
    m_bSyncFailed = true;
  }
  if (!HoldsFile(m_szFileName, m_made)) return OnDisk::NotAtName;
  if (m_bSyncFailed) return OnDisk::Unsure;
  return synced == platform::DiskSync::Synced ? OnDisk::Whole : OnDisk::Unnamed;
}

void CVServe::SettleReplaced(bool replacementWhole) {
  {
    std::lock_guard lock(m_replaceLock);
    m_discardable = m_szFileName;
    // The closed movie as the recorder leaves it: the only state in which it removes it.
    m_madeSeen = m_madeFile ? StateAt(m_szFileName, m_made) : FileState{};
    if (m_ledger.entries().olderState != NameLedger::Older::Aside) {
      m_madeFile.reset();
      m_ledger.Release();
      return;
    }
  }
  const OnDisk onDisk = replacementWhole ? SyncMadeFile() : OnDisk::NotAtName;
  if (onDisk == OnDisk::Unsure || onDisk == OnDisk::Unnamed) NoteFramed();
  {
    std::lock_guard lock(m_replaceLock);
    m_madeFile.reset();
  }
  if (onDisk == OnDisk::Whole) {
    DropReplaced();
    ReleaseName();
    return;
  }
  std::lock_guard lock(m_replaceLock);
  NameLedger::Entries& e = m_ledger.entries();
  if (onDisk != OnDisk::NotAtName) {
    // A whole movie of frames is never removed for a sync of the recorder's
    // own: it keeps its name, and the file moved aside stays beside it under
    // its aside name, noted in the ledger, until a recording onto the name
    // is sure on the disk: the next one at the latest. A discard of the
    // movie puts it back.
    SENCOR_COVER();
    m_keptOlder = e.older;
    OutputDebugLogFormatA(
        "Recording: %s kept beside %s, which is not sure to be on the disk; it goes at the next "
        "recording onto the name while the movie holds it\n",
        AsideNameOf(m_szFileName, e.older.serial).c_str(), m_szFileName);
    m_ledger.Release();
    return;
  }
  // No whole file of frames: the recording replaces nothing. A process that
  // ends in between leaves what the ledger notes, for the next start onto
  // the name to settle.
  SENCOR_COVER();
  GiveTheNameBack(m_made, m_madeSeen);
  m_discardable.clear();
  m_made = {};
  m_ledger.Release();
}

int CVServe::DiscardFile() {
  std::lock_guard lock(m_replaceLock);
  if (m_discardable.empty()) return 0;
  bool removed = false;
  // The recording's own file, not one another program put at the name since,
  // and the removal noted first in the name's ledger: a recording that took
  // the name over since holds the ledger, and the file is then its own.
  // A movie not looked at since its close (no descriptor to spare) stays:
  // its identity alone cannot tell it from a file saved over it since.
  if (m_made.known()) {
    switch (m_ledger.Take(m_discardable)) {
      case NameLedger::Taken::Held: {
        NameLedger::Entries& e = m_ledger.entries();
        const bool kept = m_keptOlder.known() && e.olderState == NameLedger::Older::Aside && e.older == m_keptOlder;
        if (!kept && !e.settled()) break;
        e.movie = m_made;
        e.movieSeen = m_madeSeen;
        e.movieState = NameLedger::Movie::Removing;
        m_ledger.Write();
        removed = RemoveIfHolds(m_discardable, m_made, &m_madeSeen);
        e.movieState = NameLedger::Movie::None;
        // The file kept beside the movie takes its name back.
        const std::string aside = AsideNameOf(m_discardable, e.older.serial);
        if (removed && kept && PutBack(aside, m_discardable)) e.olderState = NameLedger::Older::None;
        break;
      }
      case NameLedger::Taken::Busy: break;
      case NameLedger::Taken::Refused:
        // No ledger to note it in: removed all the same.
        removed = RemoveIfHolds(m_discardable, m_made, &m_madeSeen);
        break;
    }
    m_ledger.Release();
  }
  m_keptOlder = {};
  m_discardable.clear();
  m_made = {};
  m_madeSeen = {};
  return removed ? 1 : 0;
}

uint64_t CVServe::FramesThatFit(uint64_t freeBytes) const {
  if (freeBytes == UINT64_MAX) return UINT64_MAX;
  if (freeBytes <= kCloseReserveBytes) return 0;
  return (freeBytes - kCloseReserveBytes) / (uint64_t{m_dwFrameSize} + kFrameOverheadBytes);
}

void CVServe::MeasureRoom(uint64_t freeBytes) {
  const uint64_t fit = FramesThatFit(freeBytes);
  const uint64_t written = m_dwFramesWritten.load();
  m_qwTakeLimit.store(fit > UINT64_MAX - written ? UINT64_MAX : written + fit);
}

bool CVServe::NoRoomBeyondTaken() const {
  const uint64_t limit = m_qwTakeLimit.load();
  return limit != UINT64_MAX && uint64_t{m_dwTaken.load()} >= limit;
}

bool CVServe::RoomForOneMore() const {
  // A memory recording keeps its frames in memory; its write-out stops where the disk does.
  return m_bNoWake || !NoRoomBeyondTaken();
}

int CVServe::Start(const char* path, const std::function<void()>& ready) {
  if (!m_pCoder || m_dwThreadId.load() == 0) return 0;
  if (!PrepareName(path)) return 0;
  // The disk's room as it is: a file of the name goes only once the first
  // frame is on the disk, so its blocks are never the room for that frame.
  const uint64_t freeBytes = FreeBytes();
  if (!RoomToStart(freeBytes)) {
    ReleaseName();
    return 0;
  }
  uint32_t slots = kOwnSlots;
  const uint64_t stride = uint64_t{m_dwFrameSize} + 4;
  if (m_pOutside != nullptr && m_dwOutsideSize >= 2 * uint64_t{m_dwFrameSize} + 8) {
    SENCOR_COVER();
    slots = static_cast<uint32_t>(m_dwOutsideSize / stride);
  } else {
    m_dwOutsideSize = 0;
    m_pOutside = nullptr;
  }
  {
    // A slot held for a frame of the last recording belongs to no file now.
    std::lock_guard lock(m_lock);
    EndClaim();
  }
  m_queue.SetBuffer(m_pOutside);
  if (!m_queue.Create(m_dwFrameSize, slots) || !OpenReplacing(path)) {
    ReleaseName();
    return 0;
  }
  m_lStartTime = RecordNowMs();
  m_dwStopReason.store(0);
  m_dwFramesWritten.store(0);
  m_bFailureNoticed = false;
  m_bSyncFailed = false;
  m_bWriteTakenPastLimit = !m_bNoWake;
  {
    std::lock_guard lock(m_lock);
    m_dwTaken = 0;
  }
  MeasureRoom(freeBytes);
  if (ready) ready();
  m_lState.store(kRecording);
  if (m_fnAfterStartForTests) std::exchange(m_fnAfterStartForTests, nullptr)();
  RunSeamOnce(g_afterAnyNextStartForTests);
  return 1;
}

int CVServe::Flush(const char* path) {
  if (!m_pCoder || m_dwThreadId.load() == 0) return 0;
  if (!m_queue.CanDequeue()) return 0;
  if (!PrepareName(path)) return 0;
  if (!RoomToStart(FreeBytes()) || !OpenReplacing(path)) {
    ReleaseName();
    return 0;
  }
  m_lStartTime = RecordNowMs();
  if (m_dwInterval == 0) {
    m_lStartTime = CVQueue::SlotTime(m_queue.AskDequeue());
    m_pCoder->SetStartTime(m_lStartTime);
  }
  m_dwStopReason.store(0);
  m_dwFramesWritten.store(0);
  m_bFailureNoticed = false;
  m_bSyncFailed = false;
  m_bWriteTakenPastLimit = false;
  m_lState.store(kStopping);
  return Post(kQuitRequest) ? 1 : 0;
}

uint8_t* CVServe::GetEnqueueSlot() { return m_queue.CanEnqueue() ? m_queue.AskEnqueue() : nullptr; }

int CVServe::Enqueue(uint8_t* frame) {
  if (m_lState.load() != kRecording) return 0;
  if (m_queue.IsWriteSlot(frame)) {
    m_queue.SetFixedTime(m_lFrameTime.load(std::memory_order_relaxed));
    if (!m_queue.CommitEnqueue()) return 0;
  } else if (!m_queue.Enqueue(frame)) {
    return 0;
  }
  if (!m_bNoWake) Post(0);
  return 1;
}

int CVServe::Stop() {
  std::lock_guard lock(m_lock);
  if (m_lState.load() != kRecording) return 0;
  if (m_fnOnStop) m_fnOnStop();
  int32_t expected = kRecording;
  return m_lState.compare_exchange_strong(expected, kStopping) ? 1 : 0;
}

int CVServe::Finish(int discard) {
  if (m_lState.load() != kStopping) return 0;
  int result = 1;
  if (discard) {
    // A held slot is dropped with the rest.
    std::lock_guard lock(m_lock);
    EndClaim();
    result = m_queue.Discard();
  }
  // A thread that has ended takes no more posts; there is nothing to wait for.
  Post(kQuitRequest);
  return result;
}

bool CVServe::Post(uint64_t wParam) {
  const platform::ThreadId id = m_dwThreadId.load();
  if (id == 0) return false;
  m_lPosted.fetch_add(1);
  if (platform::postThreadMessage(id, kWmApp, wParam, 0)) return true;
  m_lPosted.fetch_sub(1);
  return false;
}

bool CVServe::Notify(int code) {
  if (code == 4) m_bFailureNoticed = true;
  if (m_pCallback == nullptr) return true;
  m_pCallback(code, 0, m_llContext);
  return !t_serverGone;
}

void CVServe::ThreadMain() {
  try {
    m_lDelay = platform::ini::getInt(std::filesystem::current_path() / "VServe.ini", "SERVE", "DELAY", 0);
  } catch (const std::exception&) {
    m_lDelay = 0;
  }
  while (auto message = platform::getThreadMessage()) {
    if (!Handle(*message)) return;
  }
}

bool CVServe::Handle(const platform::ThreadMessage& message) {
  if (message.message == kWmQuit) return false;
  if (message.message != kWmApp) return true;
  m_lPosted.fetch_sub(1);
  uint32_t raised = 0;
  if (Writable() && m_lState.load() != kIdle && m_queue.CanDequeue()) raised = WriteOneFrame();
  if (message.wParam == kQuitRequest) m_bQuitPending = true;

  const uint32_t reason = m_dwStopReason.load();
  if (reason != 0 && m_lState.load() == kRecording && Stop()) {
    // From here on no frame is taken, so none is reported that the file will not get.
    if (raised != 0) {
      // A file recording's frames that the disk cannot take were reported to
      // the application: its file will not hold them.
      const bool lost = raised == kReasonDiskFull && m_bWriteTakenPastLimit;
      if (!Notify(lost ? 4 : NoticeOf(raised))) return false;
    }
    Finish(0);
  }
  if (Writable()) {
    if (reason == 0 && m_lDelay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_lDelay));
    if (m_lState.load() != kIdle && m_queue.CanDequeue()) {
      // Keep going by itself while behind, without flooding its own queue.
      if (m_lPosted.load() == 0) Post(0);
      return true;
    }
  }
  // A held slot is waited for too: its frame was reported before the stop.
  if (m_bQuitPending && (!Writable() || Drained())) {
    m_bQuitPending = false;
    return CloseFile();
  }
  return true;
}

uint32_t CVServe::WriteOneFrame() {
  // A frame the disk cannot take stays queued (for a later flush), and the
  // file is closed whole. A file recording's frames had their room when they
  // were taken: what the writer held back since may use half the close reserve.
  const uint64_t freeBytes = FreeBytes();
  const bool taken = m_bWriteTakenPastLimit;
  const auto fits = [&](uint64_t bytes) {
    return FramesThatFit(taken && bytes != UINT64_MAX ? bytes + kCloseReserveBytes / 2 : bytes) != 0;
  };
  // The file this recording replaces is never removed to make room for a
  // frame not yet on the disk (another program may take that room first):
  // a first frame without room ends the recording, and the file goes back.
  const uint32_t written = m_dwFramesWritten.load();
  if (!fits(freeBytes)) {
    SENCOR_COVER();
    m_dwStopReason.store(kReasonDiskFull);
    return kReasonDiskFull;
  }
  uint8_t* slot = m_queue.AskDequeue();
  const int32_t t = m_dwInterval != 0
                        ? static_cast<int32_t>(static_cast<uint32_t>(m_lStartTime) + (written + 1) * m_dwInterval)
                        : CVQueue::SlotTime(slot);
  m_pCoder->SetFrameTime(t);
  const int ok = m_pCoder->WriteFrame(slot);
  uint32_t reason = m_pCoder->GetErrorCode();
  m_queue.CommitDequeue();
  if (ok) {
    m_dwFramesWritten.store(written + 1);
    // Under way: the file it replaces goes, once the frame is on the disk.
    if (written == 0) DropReplacedOnceOnDisk();
    if (m_dwTimeLimit != 0 && Elapsed(t, m_lStartTime) > static_cast<int64_t>(m_dwTimeLimit)) {
      SENCOR_COVER();
      reason = kReasonTimeLimit;
    }
    uint64_t freeNow = UINT64_MAX;
    if (m_pLastSeparator != nullptr) {
      freeNow = UpdateDiskInfo();
      if (m_qwFileSize > m_qwFileSizeLimit) reason = kReasonFileSize;
    }
    if (m_qwDiskReserve != 0 && m_qwDiskReserve >= m_qwFreeDisk) reason = kReasonDiskReserve;
    // A file recording ends once the disk has no room for a frame beyond those
    // it has taken; those are still written.
    MeasureRoom(freeNow);
    if (reason == 0 && m_lState.load() == kRecording && !m_bNoWake && NoRoomBeyondTaken()) {
      SENCOR_COVER();
      reason = kReasonDiskReserve;
    }
  }
  m_dwStopReason.store(reason);
  return reason;
}

bool CVServe::Writable() const {
  const uint32_t reason = m_dwStopReason.load();
  if (reason == 0) return true;
  const bool limit = reason == kReasonTimeLimit || reason == kReasonDiskReserve || reason == kReasonFileSize;
  return limit && m_bWriteTakenPastLimit;
}

void CVServe::EndClaim() {
  if (std::exchange(m_pReserved, nullptr) != nullptr) m_bClaimEnded = true;
}

bool CVServe::Drained() {
  std::lock_guard lock(m_lock);
  return m_pReserved == nullptr && !m_queue.CanDequeue();
}

uint64_t CVServe::UpdateDiskInfo() {
  // The recorder's own file, by its descriptor: whatever is at the name now
  // (a link to a file elsewhere, another program's file) is not its size.
  bool exists = false;
  uint64_t size = 0;
  if (m_madeFile) {
    struct stat st {};
    exists = ::fstat(::fileno(m_madeFile.get()), &st) == 0;
    size = exists ? static_cast<uint64_t>(st.st_size) : 0;
  } else {
    std::error_code ec;
    exists = std::filesystem::is_regular_file(m_szFileName, ec);
    size = exists ? std::filesystem::file_size(m_szFileName, ec) : 0;
    if (ec) size = 0;
  }
  m_qwFileSize = std::max<uint64_t>(size, m_pCoder->GetEstimatedFileSize());
  const uint64_t freeBytes = FreeBytes();
  if (exists && freeBytes != UINT64_MAX) m_qwFreeDisk = freeBytes;
  return freeBytes;
}

bool CVServe::WaitClosed(std::chrono::milliseconds holdFor, std::chrono::milliseconds most) {
  if (m_thread.get_id() == std::this_thread::get_id()) return m_lState.load() == kIdle;
  const auto start = std::chrono::steady_clock::now();
  bool givenBack = false;
  std::unique_lock lock(m_closeLock);
  while (m_lState.load() != kIdle) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= most) return false;
    if (!givenBack && waited >= holdFor) {
      givenBack = true;
      lock.unlock();
      if (CancelReserved() == 0) SENCOR_COVER();
      lock.lock();
      continue;
    }
    m_closed.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

bool CVServe::CloseFile() {
  SENCOR_COVER();
  bool failed = false;
  if (m_pCoder) {
    const uint32_t before = m_pCoder->GetErrorCode();
    const bool closed = m_pCoder->Close() != 0;
    const uint32_t after = m_pCoder->GetErrorCode();
    m_dwStopReason.store(after);
    // The file lacks frames the application was told of when a write or the
    // close failed, even after another stop, or when a file recording leaves
    // frames it took unwritten; and the disk may lack them when a sync of
    // the file failed: said once, as the coder's failure, with the files
    // already where the recording leaves them.
    const bool left = m_bWriteTakenPastLimit && !Drained();
    SettleReplaced(closed && after == 0 && m_dwFramesWritten.load() != 0);
    failed = !closed || before != 0 || after != 0 || left || m_bSyncFailed.load();
  } else {
    SettleReplaced(false);
  }
  if (failed && !m_bFailureNoticed && !Notify(4)) return false;
  {
    std::lock_guard lock(m_closeLock);
    m_lState.store(kIdle);
  }
  m_closed.notify_all();
  return Notify(0);
}
