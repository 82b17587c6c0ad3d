#pragma once
// What a recording makes beside its movie's name, noted before it is made:
// the older file it moves aside and the movie file it makes at the name, each
// by its identity (device, serial, owner) and how far it has come. The note
// is a small file at "<name>.qz-ledger", found by that name alone (a folder
// the user may write but not list still has it), made exclusively and never
// opened through a link, owned by the user, and held locked by the recording
// it belongs to for as long as that runs: the next start onto the name takes
// it over from a recording that ended without its close, and acts on the
// files it names alone, while each is still what it noted.

#include <cstdint>
#include <string>

#include "platform/regular_file.h"

// What a path names itself (a link as a link), as a rename moves it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t serial = 0;
  uint32_t owner = 0;
  bool known() const { return serial != 0; }
  bool operator==(const FileIdentity&) const = default;
};

// What a file held when the recorder last noted it: its birth (time, and the
// file system's generation of the inode) tells it from another file of the
// same serial, a reused inode; its size, times and the hash of its first
// bytes tell it from the same file written over since.
struct FileState {
  bool noted = false;
  bool bornKnown = false;
  int64_t bornSec = 0;
  uint32_t bornNsec = 0;
  bool generationKnown = false;
  uint32_t generation = 0;
  uint64_t size = 0;
  int64_t mtimeSec = 0;
  uint32_t mtimeNsec = 0;
  int64_t ctimeSec = 0;
  uint32_t ctimeNsec = 0;
  uint64_t hashed = 0;  // bytes from the start that the hash covers
  uint64_t hash = 0;
  // Bytes appended after this note that leave it the recorder's: none for a
  // movie of no frame (its first frame cannot be told from a user's bytes);
  // all ones for a movie of frames, which they only ever keep at its name.
  uint64_t growth = 0;
};

// How a file found at a name may differ from its note and still be the recorder's.
enum class SinceNoted {
  Unchanged,  // as noted, byte for byte and time for time
  Moved,      // the same, but renamed since by the recorder (its change time moved)
  Grown,      // what the note held, and at most its growth appended since
};

// The state of the file of that identity at the path, its first bytes hashed
// (read through a descriptor of its own: the recorder's writes through one
// that cannot read); not noted when the path holds another.
FileState StateAt(const std::string& path, const FileIdentity& file);
// The path names the file of that identity and, by its note, as the recorder
// left it; *now gets its state then (for the note of a removal).
bool LeftAsNoted(const std::string& path, const FileIdentity& file, const FileState& seen, SinceNoted since,
                 FileState* now = nullptr);

// The identity of what the path names; none (not known) when nothing is there.
FileIdentity IdentityAt(const std::string& path);
// The identity of the open file; none when it cannot be looked at.
FileIdentity IdentityOfOpen(int fd);

class NameLedger {
 public:
  // The older file that was at the name.
  enum class Older : char {
    None = '-',
    Aside = 'a',     // moved aside to "<name>.replaced-<its serial>"
    Removing = 'r',  // on its way out from there
  };
  // The movie file the recording makes at the name.
  enum class Movie : char {
    None = '-',
    Pending = 'p',   // about to be made at the name, its identity not yet known
    Made = 'm',      // made, no frame in it yet
    Framed = 'f',    // its first frame is in the file
    Removing = 'r',  // on its way out from the name
  };
  struct Entries {
    FileIdentity older;
    Older olderState = Older::None;
    FileIdentity movie;
    Movie movieState = Movie::None;
    // The movie's size once its first frame was in it: a movie found
    // shorter (a machine that ended before the frame reached the disk)
    // holds no frame.
    uint64_t movieBytes = 0;
    // The movie as the recorder last noted it (a ledger of an older version
    // notes none).
    FileState movieSeen;
    // Nothing is left that a later start would have to settle.
    bool settled() const { return olderState == Older::None && movieState != Movie::Removing; }
  };

  enum class Taken {
    Held,     // this recording's now (an ended recording's entries read)
    Busy,     // a recording that runs holds it
    Refused,  // it cannot be had: another user's file there, not a regular file, a folder that takes no file
  };

  NameLedger() = default;
  ~NameLedger() { Release(); }
  NameLedger(const NameLedger&) = delete;
  NameLedger& operator=(const NameLedger&) = delete;

  static std::string NameFor(const std::string& movieName);

  // Takes the ledger of the movie name: the one an ended recording left
  // (its entries read), or a new one, empty until its first Write.
  Taken Take(const std::string& movieName);
  bool Held() const { return static_cast<bool>(file_); }
  const std::string& MovieName() const { return movieName_; }
  Entries& entries() { return entries_; }
  const Entries& entries() const { return entries_; }
  // The ledger on the disk holds the entries (written whole in one write,
  // then synced); false when they could not be written.
  bool Write();
  // Lets go of it: removed when nothing is left to settle, else written and
  // left for the next start.
  void Release();

 private:
  bool Read();

  std::string movieName_;
  std::string path_;
  platform::UniqueFile file_;
  Entries entries_;
};
