#pragma once
// CVServe: the frame server of one recording channel. The camera's frame
// thread drops prepared frames into the server's queue; the server's own
// thread takes them out in order, gives each its time and writes it through
// the channel's coder, watches the recording time, the file size and the free
// disk space, closes the file, and reports each of these events through a
// callback that runs on the server thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/wintypes.h"
#include "platform/message_queue.h"
#include "platform/regular_file.h"
#include "recording/nameledger.h"
#include "recording/vqueue.h"

class CVCoder;

class CVServe {
 public:
  // (code, 0, context): 0 the file is closed, 1 time limit, 2 disk reserve,
  // 3 file size limit, 4 the coder failed. The result is not used.
  using Callback = int64_t (*)(int code, uint64_t unused, int64_t context);

  // Stop reasons of the server itself (other non-zero reasons are coder errors).
  static constexpr uint32_t kReasonTimeLimit = 0x20000001;
  static constexpr uint32_t kReasonDiskReserve = 0x20000002;
  static constexpr uint32_t kReasonFileSize = 0x20000003;
  // The disk cannot take the next frame: reported as the reserve, but unlike
  // a limit no frame is written past it.
  static constexpr uint32_t kReasonDiskFull = 0x20000004;
  // What a frame may cost on the disk beyond its bytes (chunk header, index
  // entries), and what closing a file may still write (index, trailer, the
  // writer's buffers): a file recording takes a frame only while the disk
  // has room for every frame taken and this much besides.
  static constexpr uint64_t kFrameOverheadBytes = 64;
  static constexpr uint64_t kCloseReserveBytes = 4u << 20;
  static constexpr uint32_t kTimeLimitMs = 7200000;
  static constexpr uint32_t kOwnSlots = 32;

  enum State : int32_t { kIdle = 0, kRecording = 1, kStopping = 2 };

  CVServe();
  virtual ~CVServe();
  CVServe(const CVServe&) = delete;
  CVServe& operator=(const CVServe&) = delete;

  // Starts the server thread when there is none; 1 when one was started.
  int StartThread();

  int SetFrameRate(uint32_t rate, uint32_t scale);
  int SetColorDepth(int bits);
  int SetTimeLimit(uint32_t ms);
  int SetInterval(uint32_t ms);
  int SetNoWake(int noWake);
  int SetCallback(Callback callback, int64_t context);
  int SetDiskReserve(const ULARGE_INTEGER* reserve);
  // The full path of the name becomes the file name; an existing file of that
  // name is replaced by the next Start or Flush once its first frame is written.
  int SetFileName(const char* name);
  // The name's full path fits the 260 characters of a file name.
  static bool FullPathFits(const char* name);
  // The slot size (frame size + 4) when the frame size is known, else 0.
  uint32_t SetExternalBuffer(uint32_t size, uint8_t* buffer);
  // Creates the coder of the format code; 0 when the code has none.
  int CreateCoder(uint32_t format, const tagSIZE* size);

  // ready() runs once nothing can fail any more, before the first frame can
  // be taken: what the frames are counted and cut by is set there.
  int Start(const char* path, const std::function<void()>& ready = {});
  // Writes the frames still queued into a new file.
  int Flush(const char* path);
  // Removes the file of the recording the thread has just closed, for a stop
  // with discard (from inside the close's notice): not a file that the close
  // put back in its place, nor one of a later start. 1 when one was removed.
  int DiscardFile();
  // The write slot, or null when the queue is full.
  uint8_t* GetEnqueueSlot();
  int Enqueue(uint8_t* frame);
  // Fills the write slot and queues it in one step against Stop: a frame that
  // found the channel recording is queued before the stop, and the stop's file
  // holds it. fill(slot) returns false to leave the slot unused; queued()
  // runs under the same lock once the frame is queued, so that a stop sees
  // what it counts. 1 queued, 0 not recording (or not filled), -1 the queue is full.
  // A file recording whose disk has no room for the frame takes none (0).
  template <class Fill, class Queued>
  int EnqueueFilled(Fill&& fill, Queued&& queued) {
    std::lock_guard lock(m_lock);
    if (m_lState.load() != kRecording) return 0;
    uint8_t* slot = GetEnqueueSlot();
    if (slot == nullptr) return -1;
    if (!RoomForOneMore()) return 0;
    if (!fill(slot) || !Enqueue(slot)) return 0;
    ++m_dwTaken;
    queued();
    return 1;
  }
  // Holds the write slot for a frame the application sees before it is
  // written: claim() runs under the lock (it counts the frame as queued, or
  // returns false to hold nothing), and a stop that comes after the claim
  // keeps the file open until the slot is committed or cancelled.
  // 1 held (or already held), 0 not recording (or not claimed, or no room
  // on the disk for it), -1 the queue is full.
  template <class Claim>
  int Reserve(Claim&& claim) {
    std::lock_guard lock(m_lock);
    if (m_pReserved != nullptr) return 1;
    if (m_lState.load() != kRecording) return 0;
    uint8_t* slot = GetEnqueueSlot();
    if (slot == nullptr) return -1;
    if (!RoomForOneMore()) return 0;
    if (!claim()) return 0;
    ++m_dwTaken;
    m_pReserved = slot;
    m_bClaimEnded = false;
    return 1;
  }
  bool HasReservation() {
    std::lock_guard lock(m_lock);
    return m_pReserved != nullptr;
  }
  // Fills the held slot and queues it, the channel stopping or not.
  // 1 queued, 0 not filled, -1 nothing was held, -2 the slot was held for a
  // recording whose frames were dropped or that another followed: its frame
  // goes into no file.
  template <class Fill>
  int CommitReserved(Fill&& fill) {
    std::lock_guard lock(m_lock);
    uint8_t* slot = std::exchange(m_pReserved, nullptr);
    if (slot == nullptr) return std::exchange(m_bClaimEnded, false) ? -2 : -1;
    int queued = 0;
    if (fill(slot)) {
      m_queue.SetFixedTime(m_lFrameTime.load(std::memory_order_relaxed));
      queued = m_queue.CommitEnqueue();
    }
    if (!queued && m_dwTaken != 0) --m_dwTaken;
    // A stopping channel's thread waits for this slot before it closes the file.
    if (m_lState.load() != kRecording || (queued && !m_bNoWake)) Post(0);
    return queued;
  }
  // 0 when a held slot was given back, below 0 when none was (as CommitReserved).
  int CancelReserved() { return CommitReserved([](uint8_t*) { return false; }); }
  // Recording to stopping, decided once under the lock; 1 when it was recording.
  int Stop();
  // Runs under the lock in every Stop that ends a recording, just before the
  // state changes, whoever stops it (the front end or this server's thread).
  // Set before the thread starts; it must not call back into the server.
  void SetStopHook(std::function<void()> hook) { m_fnOnStop = std::move(hook); }
  // Asks the thread to close the file; with discard the queued frames are dropped first.
  int Finish(int discard);
  void SetFrameTime(int32_t ms) { m_lFrameTime.store(ms, std::memory_order_relaxed); }
  // Waits until a stopping recording's file is closed, its queued frames
  // written; a slot still held after holdFor is given back (its frame is not
  // coming). True when the server is idle within most; never waits on its own thread.
  bool WaitClosed(std::chrono::milliseconds holdFor, std::chrono::milliseconds most);

  int32_t GetState() const { return m_lState.load(); }
  uint32_t GetFramesWritten() const { return m_dwFramesWritten.load(); }
  uint32_t GetFrameSize() const { return m_dwFrameSize; }
  uint32_t GetStopReason() const { return m_dwStopReason.load(); }
  uint64_t GetFileSizeLimit() const { return m_qwFileSizeLimit; }
  const char* GetFileName() const { return m_szFileName; }
  CVQueue& Queue() { return m_queue; }
  CVCoder* Coder() { return m_pCoder.get(); }
  // Takes a coder as CreateCoder does (rate, depth and size handed on), with
  // its file size limit; CreateCoder's own path, open to tests' coders.
  int AdoptCoder(std::unique_ptr<CVCoder> coder, const tagSIZE* size, uint64_t fileSizeLimit);
  // Free bytes of the folder a file goes to, in place of the disk's own
  // figure (tests: a small disk that fills); null gives the disk's again.
  static void SetFreeSpaceForTests(std::function<uint64_t(const std::string& folder)> freeBytes);
  // Runs once, inside the next Start that succeeds, the moment frames may be
  // taken: where a camera's frame thread may first come in.
  void RunAfterNextStartForTests(std::function<void()> run) { m_fnAfterStartForTests = std::move(run); }
  // Runs once at that moment of whichever server's Start succeeds next (null:
  // none), on the starting thread: a camera that fails the steps after the
  // recorder's start.
  static void RunAfterAnyNextStartForTests(std::function<void()> run);
  // Runs once right after whichever server next removes a file it moved aside
  // (null: none), on the thread that removed it: the moment a process killed
  // then leaves only the new file.
  static void RunAfterReplacedGoesForTests(std::function<void()> run);
  // Runs once in whichever server's next start or flush onto a name, right
  // after a file of the name is moved aside (or the name is found free) and
  // before the recorder takes the name for its coder (null: none), on the
  // starting thread: the moment another program may make a file of the name.
  static void RunBeforeTheNameIsTakenForTests(std::function<void()> run);
  // Runs once in whichever server's next start or flush onto a name, right
  // after the recorder made its file at the name, before it notes the file
  // in the name's ledger and its coder opens on it (null: none), on the
  // starting thread: the moment a program that watches the folder sees the
  // new file.
  static void RunAfterTheNameIsTakenForTests(std::function<void()> run);
  // Runs once right after whichever server next finds at a name the file it
  // is to remove (its own, or one it judged), before it removes it (null:
  // none), on the removing thread: the moment another program may put its
  // file there.
  static void RunBeforeARemovalForTests(std::function<void()> run);
  // Runs once right after whichever server next moves a file it is to
  // remove to its removal name, before it judges it there (null: none), on
  // the removing thread: the moment a process killed leaves it there.
  static void RunAfterARemovalMovesForTests(std::function<void()> run);

 private:
  void ThreadMain();
  // Handles one message; false when the thread must end.
  bool Handle(const platform::ThreadMessage& message);
  // The limit reason that the frame raised, or 0.
  uint32_t WriteOneFrame();
  bool CloseFile();
  // Reads the file's size and the disk's free bytes, which it returns.
  uint64_t UpdateDiskInfo();
  // Free bytes on the file's disk; all ones when unknown.
  uint64_t FreeBytes() const;
  // A start or a flush has room for a frame and the close, and keeps the disk reserve.
  bool RoomFor(uint64_t freeBytes) const;
  // The same, saying why when it has not.
  bool RoomToStart(uint64_t freeBytes) const;
  // The path is the file name's (a recording onto it takes its ledger).
  bool NamesTheFile(const char* path) const;
  // Refuses a name that holds anything but a regular file (or a link to
  // one), or one that another recording holds; takes the name's ledger and
  // settles what a recording that ended without its close left.
  bool PrepareName(const char* path);
  // Lets go of the name's ledger (a start refused after PrepareName).
  void ReleaseName();
  // What the ledger of a recording that ended without its close notes, and
  // nothing else beside the name (m_replaceLock held).
  void SettleLeftOver();
  // The recording's own file (when the name still holds it) goes, and the
  // file moved aside takes the name back while it is free (m_replaceLock held).
  // own is removed only while it is as seen.
  void GiveTheNameBack(const FileIdentity& own, const FileState& seen);
  // The older file noted aside goes; false when none is (m_replaceLock held).
  bool DropOlder();
  // The ledger notes an older file aside.
  bool OlderAside();

  // Opens the coder on a file the recorder makes afresh at the path, a file
  // of that name moved aside first (kept until the first frame is on the
  // disk); a name another program takes meanwhile refuses the start.
  bool OpenReplacing(const char* path);
  // The file moved aside is removed.
  void DropReplaced();
  // How far the recorder's file is on the disk.
  enum class OnDisk {
    Whole,      // its bytes and its entry in the folder
    Unnamed,    // its bytes; the folder could not be synced
    Unsure,     // a sync failed: the disk may not hold what was written
    NotAtName,  // the name no longer holds it
  };
  // The recorder's file synced through its own descriptor, and its folder;
  // a sync that fails is kept for the recording's end (m_bSyncFailed).
  OnDisk SyncMadeFile();
  // The ledger notes the movie as the coder's open left it (m_replaceLock held).
  void NoteOpened();
  // The ledger notes that the movie holds its first frame, and the movie's size then.
  void NoteFramed();
  // The recording's first frame is written: the file moved aside goes once
  // the frame is in the file on the disk (through the coder's buffers and the
  // file system's), else it stays until the close.
  void DropReplacedOnceOnDisk();
  // At the close: a file moved aside goes when the recording left a whole
  // file of frames (on the disk), and goes back when it left none; a whole
  // movie that cannot be made sure of on the disk keeps it beside. What is
  // left is the file a discard may remove. A sync that fails is left in
  // m_bSyncFailed for the caller to report.
  void SettleReplaced(bool replacementWhole);
  // Frames the free bytes take besides what closing needs; all ones when unknown.
  uint64_t FramesThatFit(uint64_t freeBytes) const;
  // Measures the room for frames not yet written (after a write, at a start).
  void MeasureRoom(uint64_t freeBytes);
  // A file recording may take one more frame (m_lock held).
  bool RoomForOneMore() const;
  // The frames taken fill the room the last measure found (a file recording).
  bool NoRoomBeyondTaken() const;
  // Nothing queued and no slot held.
  bool Drained();
  // Lets go of a held slot whose frame no file is to get (m_lock held).
  void EndClaim();
  // Frames may still be written under the stop reason that stands.
  bool Writable() const;
  bool Post(uint64_t wParam);
  // False when the callback destroyed this server: the thread must leave at once.
  bool Notify(int code);

  int32_t m_lStartTime = 0;
  uint32_t m_dwInterval = 0;
  uint32_t m_dwFrameSize = 0;
  int m_lColorDepth = 0;
  std::atomic<uint32_t> m_dwStopReason{0};
  std::atomic<int32_t> m_lState{kIdle};
  std::atomic<uint32_t> m_dwFramesWritten{0};
  uint32_t m_dwFrameRate = 0;
  uint32_t m_dwRateScale = 0;
  uint32_t m_dwTimeLimit = 0;
  char m_szFileName[260] = {};
  const char* m_pLastSeparator = nullptr;
  uint64_t m_qwDiskReserve = 0;
  uint64_t m_qwFileSize = 0;
  uint64_t m_qwFreeDisk = UINT64_MAX;
  int m_bNoWake = 0;
  uint32_t m_dwOutsideSize = 0;
  uint8_t* m_pOutside = nullptr;
  CVQueue m_queue;
  std::unique_ptr<CVCoder> m_pCoder;
  Callback m_pCallback = nullptr;
  int64_t m_llContext = 0;
  std::thread m_thread;
  std::atomic<platform::ThreadId> m_dwThreadId{0};
  std::atomic<int32_t> m_lFrameTime{0};
  uint64_t m_qwFileSizeLimit = 0;
  std::mutex m_lock;
  // The slot held by Reserve (guarded by m_lock).
  uint8_t* m_pReserved = nullptr;
  // A slot was let go of while its frame was still to come: that late frame
  // must not be taken for the next recording (guarded by m_lock).
  bool m_bClaimEnded = false;
  // A close request that waits for the queue to drain.
  bool m_bQuitPending = false;
  // The coder's failure (code 4) was reported for this recording (server thread).
  std::atomic<bool> m_bFailureNoticed{false};
  // A limit still lets in the frames a file recording had taken (the camera
  // reported them); a memory recording's write-out and a flush end at the
  // limit and keep the rest for the next flush.
  std::atomic<bool> m_bWriteTakenPastLimit{false};
  // Frames taken by the recording (claimed or queued; changed under m_lock),
  // and how many it may take in all: the frames written at the last measure
  // plus the room it found (all ones when unknown). The writer measures
  // without m_lock, so that a camera handing frames over back to back never
  // keeps it from writing.
  std::atomic<uint32_t> m_dwTaken{0};
  std::atomic<uint64_t> m_qwTakeLimit{UINT64_MAX};
  // Messages posted to the thread and not yet taken.
  std::atomic<int32_t> m_lPosted{0};
  int m_lDelay = 0;
  // The name's ledger, held from the start to the close, which notes the
  // file of the name moved aside until the first frame is on the disk; the
  // file the last close left for a discard (guarded with the next).
  std::mutex m_replaceLock;
  NameLedger m_ledger;
  std::string m_discardable;
  // The file moved aside that stays beside a movie its disk could not be made
  // sure of: a discard of that movie puts it back (guarded with the above).
  FileIdentity m_keptOlder;
  // A sync of this recording's file or folder failed (server thread, or the
  // destructor once it has ended).
  std::atomic<bool> m_bSyncFailed{false};
  // The file the recorder made at the name for its coder: the only file it
  // removes from the name (for a discard, or to put back the file moved aside).
  FileIdentity m_made;
  // That file as its close left it (guarded with m_replaceLock).
  FileState m_madeSeen;
  // That file, held open from its making to the close: the coder writes
  // through it, and its size and sync are taken from it, not from the name.
  platform::UniqueFile m_madeFile;
  // Signalled when a file is closed.
  std::mutex m_closeLock;
  std::condition_variable m_closed;
  std::function<void()> m_fnOnStop;
  std::function<void()> m_fnAfterStartForTests;
};
