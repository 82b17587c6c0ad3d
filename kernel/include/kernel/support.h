#pragma once
// The thin layer through which the USB3 Vision driver reaches the kernel:
// tagged zero-filled pool, events, spin locks, checked lists, lookaside
// pools, user-buffer descriptors, counted strings, bounded formatting,
// sleeps and a worker thread driven by events and an optional period.
// Every helper answers misuse with a status instead of failing.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/export.h"
#include "kernel/status.h"

namespace kernel {

// ---- pool -------------------------------------------------------------------

// A four-character tag as it reads in memory: tag("quvi").
constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
         std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
}

inline constexpr std::uint32_t kTagWorker = tag("ETRD");
inline constexpr std::uint32_t kTagEvent = tag("EVNT");
inline constexpr std::uint32_t kTagLock = tag("LOCK");
inline constexpr std::uint32_t kTagLookaside = tag("LASL");
inline constexpr std::uint32_t kTagElement = tag("loas");
inline constexpr std::uint32_t kTagPairs = tag("VRN ");
inline constexpr std::uint32_t kTagGeneral = tag("quvi");
inline constexpr std::uint32_t kTagMdl = tag("Mdl ");

enum class PoolType { NonPagedNx, Paged };

// A zero-filled block; none for size 0 or when memory is short.
QZ_KERNEL_API void* poolAllocate(std::size_t size, std::uint32_t tag, PoolType type = PoolType::NonPagedNx);
// No effect on a null block.
QZ_KERNEL_API void poolFree(void* block);

// What is outstanding under each tag: the ledger that tests read to find leaks.
struct PoolLedgerEntry {
  std::uint32_t tag;
  std::size_t blocks;
  std::size_t bytes;
};
QZ_KERNEL_API std::vector<PoolLedgerEntry> poolLedger();
QZ_KERNEL_API std::size_t poolBlocks(std::uint32_t tag);
// Makes the next allocations fail (count of them), to test the failure paths.
QZ_KERNEL_API void poolFailNext(unsigned count);

// Asks once whether the system zero-fills pool itself; when it does not the
// helpers clear each block. Returns the answer.
QZ_KERNEL_API bool queryPoolZeroing();

// General allocation helper, tag "quvi"; size 0 yields none.
QZ_KERNEL_API void* allocate(std::size_t size);
QZ_KERNEL_API void free(void* block);
// Nothing happens for a null pointer or a zero count.
QZ_KERNEL_API void copy(void* destination, const void* source, std::size_t count);
QZ_KERNEL_API void fill(void* block, std::size_t count, std::uint8_t byte);
QZ_KERNEL_API void zero(void* block, std::size_t count);

// ---- events -----------------------------------------------------------------

struct KEvent;
enum : std::uint32_t { kNotificationEvent = 1, kSynchronizationEvent = 2 };
enum : std::uint32_t { kSignalled = 1, kNotSignalled = 2 };
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

QZ_KERNEL_API KEvent* eventCreate();
QZ_KERNEL_API NTSTATUS eventInitialize(KEvent* event, std::uint32_t type, std::uint32_t initialState);
QZ_KERNEL_API NTSTATUS eventSet(KEvent* event);
QZ_KERNEL_API NTSTATUS eventClear(KEvent* event);
// 0 ms polls (0 when signalled, leaving it so; else 0x80000011); kWaitForever
// waits without limit; a time-out gives 0xC00000B5.
QZ_KERNEL_API NTSTATUS eventWait(KEvent* event, std::uint32_t timeoutMs);
QZ_KERNEL_API bool eventIsSignalled(const KEvent* event);
QZ_KERNEL_API void eventFree(KEvent* event);

// ---- spin locks ---------------------------------------------------------------

struct SpinLock;
QZ_KERNEL_API SpinLock* spinLockCreate();
QZ_KERNEL_API NTSTATUS spinLockInitialize(SpinLock* lock);
QZ_KERNEL_API NTSTATUS spinLockClear(SpinLock* lock);
QZ_KERNEL_API NTSTATUS spinLockAcquire(SpinLock* lock);
QZ_KERNEL_API NTSTATUS spinLockRelease(SpinLock* lock);
QZ_KERNEL_API void spinLockFree(SpinLock* lock);

// A kernel mutex: the owning thread may take it again.
struct KMutex;
QZ_KERNEL_API KMutex* mutexCreate();
QZ_KERNEL_API NTSTATUS mutexAcquire(KMutex* mutex);
QZ_KERNEL_API NTSTATUS mutexRelease(KMutex* mutex);
QZ_KERNEL_API void mutexFree(KMutex* mutex);

// ---- lists --------------------------------------------------------------------

struct ListEntry {
  ListEntry* flink;
  ListEntry* blink;
};

QZ_KERNEL_API void listInitialize(ListEntry* head);
QZ_KERNEL_API void listClear(ListEntry* head);
QZ_KERNEL_API bool listIsNotEmpty(const ListEntry* head);
QZ_KERNEL_API ListEntry* listFirst(const ListEntry* head);
// Insert and both removals check that the neighbours point back at the
// entry; a broken link stops the process at once.
QZ_KERNEL_API NTSTATUS listInsertTail(ListEntry* head, ListEntry* entry);
QZ_KERNEL_API ListEntry* listRemoveHead(ListEntry* head);
QZ_KERNEL_API NTSTATUS listRemoveEntry(ListEntry* head, ListEntry* entry);

// ---- lookaside pools ------------------------------------------------------------

struct LookasidePool;
QZ_KERNEL_API LookasidePool* lookasideCreate();
// Locking mode 1: guarded by its own spin lock record; any other: unguarded.
QZ_KERNEL_API NTSTATUS lookasideInitialize(LookasidePool* pool, std::uint32_t elementSize, std::uint32_t lockingMode);
QZ_KERNEL_API NTSTATUS lookasideAllocate(LookasidePool* pool, void** element);
QZ_KERNEL_API NTSTATUS lookasideFree(LookasidePool* pool, void** element);
QZ_KERNEL_API NTSTATUS lookasideReset(LookasidePool* pool);
QZ_KERNEL_API void lookasideDestroy(LookasidePool* pool);
QZ_KERNEL_API std::int32_t lookasideOutstanding(const LookasidePool* pool);

// ---- user buffers -----------------------------------------------------------------

// Describes a caller's range; locking and mapping are bookkeeping here, the
// memory is the process's own.
struct Mdl;
QZ_KERNEL_API Mdl* mdlDescribe(void* address, std::size_t length);
// 0xC0000017 for a null or wrapping range (what the access check would raise).
QZ_KERNEL_API NTSTATUS mdlProbeAndLock(Mdl* mdl);
// The system address of a locked range; none otherwise.
QZ_KERNEL_API void* mdlMap(Mdl* mdl);
QZ_KERNEL_API void mdlUnlock(Mdl* mdl);
QZ_KERNEL_API void mdlRelease(Mdl* mdl);
QZ_KERNEL_API std::size_t mdlLength(const Mdl* mdl);

// ---- strings and formatting ---------------------------------------------------------

inline constexpr std::uint32_t kTooLong = 0xFFFF;
// Characters before the terminator within the first 512; kTooLong otherwise.
QZ_KERNEL_API std::uint32_t narrowLength(const char* text);
// The same bound, in bytes (two per character).
QZ_KERNEL_API std::uint32_t wideLengthBytes(const char16_t* text);

struct CountedString {
  std::uint16_t length;    // bytes
  std::uint16_t capacity;  // bytes; the buffer holds two more
  char16_t* buffer;
};
QZ_KERNEL_API NTSTATUS countedStringCreate(CountedString* string, const char16_t* text, std::uint32_t capacityBytes);
QZ_KERNEL_API void countedStringFree(CountedString* string);

// printf-style, narrow; %S and %ws take wide texts. At most size - 1
// characters, always terminated; 0x80000005 when cut.
QZ_KERNEL_API NTSTATUS format(char* buffer, std::size_t sizeBytes, const char* fmt, ...);
QZ_KERNEL_API NTSTATUS formatV(char* buffer, std::size_t sizeBytes, const char* fmt, std::va_list args);
// Wide: %s and %ws take wide texts, %S and %hs narrow ones.
QZ_KERNEL_API NTSTATUS formatWide(char16_t* buffer, std::size_t sizeBytes, const char16_t* fmt, ...);

// ---- timing and threads -----------------------------------------------------------------

QZ_KERNEL_API void sleep(std::uint32_t milliseconds);
QZ_KERNEL_API std::uint64_t currentThreadId();
QZ_KERNEL_API bool isCurrentThread(std::uint64_t id);

// ---- worker thread ------------------------------------------------------------------------

enum : std::uint32_t {
  kWorkerTimer = 10,
  kWorkerStarted = 11,
  kWorkerSignalled = 12,
  kWorkerStopping = 13,
};
inline constexpr std::uint32_t kNoPeriod = 0xFFFFFFFFu;
using WorkerCallback = void (*)(void* context, std::uint32_t notification);

struct WorkerThread;
QZ_KERNEL_API WorkerThread* workerCreate();
QZ_KERNEL_API NTSTATUS workerInitialize(WorkerThread* worker, std::uint32_t periodMs, WorkerCallback callback,
                                        void* context);
QZ_KERNEL_API NTSTATUS workerStart(WorkerThread* worker);
// Sets the signal event: the callback gets 12.
QZ_KERNEL_API NTSTATUS workerSignal(WorkerThread* worker);
// A new period, honoured at the thread's next turn.
QZ_KERNEL_API NTSTATUS workerSetPeriod(WorkerThread* worker, std::uint32_t periodMs);
QZ_KERNEL_API NTSTATUS workerSetPriority(WorkerThread* worker, std::uint32_t percent);
QZ_KERNEL_API std::int32_t workerPriority(const WorkerThread* worker);
// Waits for the thread to end; from the worker thread itself it is refused
// (0xC0000022) instead of waiting for itself.
QZ_KERNEL_API NTSTATUS workerStop(WorkerThread* worker);
// Stops a thread still running, then releases the object.
QZ_KERNEL_API NTSTATUS workerFree(WorkerThread* worker);

}  // namespace kernel
