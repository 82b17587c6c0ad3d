#pragma once
// Faults this test program puts into the platform library's calls to the
// system: it defines the calls below itself, so the library binds them here
// first; each passes the call on to the system unless a test set its fault.

#include <cstddef>
#include <filesystem>

namespace platform::testfaults {

// fallocate answers -1 with this errno (0: the system answers again).
void refuseFallocate(int error);

// A rename exchanging two names (RENAME_EXCHANGE) answers -1 with this errno
// (0: the system answers again).
void refuseExchange(int error);

// The writes into this file, through any descriptor, take `bytes` more bytes
// in all and then fail with `error`, as a disk that takes nothing more does.
void failWritesAfter(const std::filesystem::path& file, std::size_t bytes, int error);
void stopFailingWrites();

// The next `count` clones (FICLONE) into this file answer -1 with `error`;
// with `halfway` the first of them clones the first half of its source over
// the file's start before, as a clone that stops part way does.
void failClonesInto(const std::filesystem::path& file, int count, int error, bool halfway);

}  // namespace platform::testfaults
