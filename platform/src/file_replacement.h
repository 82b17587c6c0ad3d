#pragma once
// A file's new content written beside it and renamed over it once whole and on
// disk, for the platform's writers (the whole-file writer, the settings
// writer). Defined in file_replacement.cpp.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::detail {

// How long a writer waits for another writer of the same file, or a writer in
// place for the file's readers.
inline constexpr std::chrono::seconds kLongestFileTurn{10};

// The file a write must replace: the end of a chain of symbolic links, so a
// linked file stays linked. A link in a sticky folder anyone may write is
// followed only when it is the folder owner's or the writer's own, the rule
// the kernel applies to an open. None (errno set) for a loop, an unreadable
// link or one not to be followed (EACCES, the link named on the debug output
// and in `refused`).
std::optional<std::filesystem::path> writeTarget(const std::filesystem::path& file,
                                                 std::filesystem::path* refused = nullptr);

// The readers' lock of a file written in place: an open-file-description lock
// over the whole file, shared for a reader and exclusive for the writer in
// place. The writers' own turn (flock) does not meet it, so a writer that
// replaces the file by a rename makes no reader wait. False (errno set) when
// it is held the other way; true where the file system keeps no such locks.
bool tryReadersLock(int fd, bool exclusive);

// The exclusive readers' lock, waited for within kLongestFileTurn.
bool lockOutReaders(int fd);

// The readers' lock let go, either way it was held.
void letReadersIn(int fd);

// The shared readers' lock, waited for within the same bound (then false,
// errno EWOULDBLOCK): a reader holding it sees no writer in place halfway.
bool joinReaders(int fd);

// The writers' turn at a file: its own lock (flock, exclusive, as the
// settings writer takes it), waited for within kLongestFileTurn (then Failed,
// errno EWOULDBLOCK). Moved when the name no longer holds the file open at
// `fd`: a writer renamed a new file over it meanwhile, whose turn is another.
// The name is looked at as it is: a link there is not the file.
enum class WritersTurn { Held, Moved, Failed };
WritersTurn takeWritersTurn(int fd, const std::filesystem::path& name);

// The new file, "<name>.qz-new" beside the name: created afresh (O_EXCL, no
// link followed), held by its writer's lock, so two writers of one name take
// turns and a copy left by a writer that was killed is removed by the next.
class Replacement {
 public:
  enum class Made {
    Ready,     // fd() takes the new content
    Unusable,  // no file can be made beside the name (a folder that is not the caller's to write, a name
               // too long, another user's file in the way): only the file itself can be written
    Busy,      // another writer of the name held it past kLongestFileTurn
  };
  // `mode` for a file that replaces none (the open's 0666, so the folder's
  // umask and default ACL give it what a new file gets); 0600 otherwise,
  // until the old file's rights are given at the end.
  Replacement(const std::filesystem::path& file, mode_t mode);
  // The same for the file of that name in an open folder (no link followed below it).
  Replacement(int folder, const std::string& name, mode_t mode);
  ~Replacement();  // the new file goes unless it was put in place
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  Made made() const { return made_; }
  int fd() const { return fd_; }

  enum class Put {
    Done,     // the name holds the new content, on disk
    Failed,   // a sync or rename failed; the old file is as it was
    InPlace,  // a rename would lose what the file is (an owner, group or attribute that cannot be
              // given, a name that cannot be renamed over: a mount): write the file itself instead
  };
  // Gives the new file the old one's owner, group, mode and extended
  // attributes (its ACL among them), syncs it and renames it over the name.
  // `old` is none when no file was there.
  Put putOver(int oldFd, const struct stat* old);

 private:
  void make(mode_t mode);

  int folder_;
  std::string file_, temp_;
  int fd_ = -1;
  Made made_ = Made::Unusable;
  bool placed_ = false;
};

}  // namespace platform::detail
