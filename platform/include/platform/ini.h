#pragma once
// INI files with the Windows profile-string semantics the libraries rely on
// (GetPrivateProfileInt/String, WritePrivateProfileString): section and key
// names compare case-insensitively, blanks around names and values are
// dropped, a value in matching quotes loses them, the first matching section
// and key win. Every call reads the file afresh; a missing or unreadable file
// behaves like an empty one. Only a regular file of at most
// platform::kSettingsFileLimit bytes is read (opened without blocking, so a
// FIFO cannot stall the caller); anything else is unreadable. A UTF-8
// byte-order mark is skipped. A write in progress is seen before or after,
// never halfway: a file replaced by a rename is read as it stands, without
// waiting; one written in place is read under its readers' lock.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace platform::ini {

// The value of [section] key, or none when the file, section or key is missing.
QZ_PLATFORM_API std::optional<std::string> find(const std::filesystem::path& file, std::string_view section,
                                                std::string_view key);

// GetPrivateProfileString: the value, or the default when the key is missing.
QZ_PLATFORM_API std::string getString(const std::filesystem::path& file, std::string_view section,
                                      std::string_view key, std::string_view defaultValue);

// The buffer form: copies at most size - 1 characters and a NUL, returns the
// number of characters copied (without the NUL). A buffer of size 0 gets nothing.
QZ_PLATFORM_API std::size_t getString(const std::filesystem::path& file, std::string_view section,
                                      std::string_view key, std::string_view defaultValue, char* buffer,
                                      std::size_t size);

// GetPrivateProfileInt: the default when the key is missing; otherwise the
// leading integer of the value (decimal, or hexadecimal after "0x"), with an
// optional sign, and 0 when the value does not start with a number.
QZ_PLATFORM_API int getInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                           int defaultValue);

// getInt for a settings file that may be anything: only a regular file is
// read, and at most maxBytes of it; a UTF-8 byte-order mark is skipped. A
// FIFO, a device or a file that cannot be opened gives the default, at once.
QZ_PLATFORM_API int getIntBounded(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                  int defaultValue, std::size_t maxBytes);

// Names of the sections, and of the keys of one section, in file order.
QZ_PLATFORM_API std::vector<std::string> sections(const std::filesystem::path& file);
QZ_PLATFORM_API std::vector<std::string> keys(const std::filesystem::path& file, std::string_view section);

// One reading of a file, for callers that ask many keys of it.
class QZ_PLATFORM_API Document {
 public:
  explicit Document(const std::filesystem::path& file);
  // The same reading of a file's text already in memory (one taken out of an archive),
  // bounded as a file is: text of more than platform::kSettingsFileLimit bytes reads
  // like an unreadable file.
  static Document fromText(std::string text);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::optional<std::string> find(std::string_view section, std::string_view key) const;
  std::string getString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int getInt(std::string_view section, std::string_view key, int defaultValue) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;
  // keys(section), each with the value getString gives for it, in one pass over the
  // section however many keys it holds.
  std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

 private:
  struct Lines;
  explicit Document(std::unique_ptr<const Lines> lines);
  std::unique_ptr<const Lines> lines_;
};

// WritePrivateProfileString: sets [section] key = value (creating the file and
// section when needed); a missing value deletes the key; a missing key deletes
// the whole section. Comments and other lines stay. Writers of one file take
// turns, within the process and across processes (an advisory lock on the
// file), so no write is lost to another. The file is replaced atomically
// (written beside it, synced, then renamed), so a reader never sees half a
// file and a kill leaves the old text or the new; the new file keeps the old
// one's mode, owner, group and extended attributes (an ACL). A file with
// other hard links, one whose owner or attributes cannot be kept, one whose
// name refuses the rename (a file mounted on its own, as in a container) and
// one beside which no file can be made are written in place instead.
// A symbolic link is followed: the file it names is written and the link
// stays. In place, room for the new text is made before any old byte is
// overwritten and the length is cut only once the new bytes are all there, so
// a full disk or a file-size limit fails the write with the old text whole.
// A file the caller may not write in place is not replaced; a file
// that is there but cannot be read (not a regular file, too large) is left
// alone; a write that would take the file past platform::kSettingsFileLimit is
// refused and the file kept. False in all these cases, and when the section or
// key name cannot be stored (empty, or holding a line break, '[' ']' in a
// section or '=' in a key, a line break in the value) or the file cannot be
// written.
QZ_PLATFORM_API bool writeString(const std::filesystem::path& file, std::string_view section,
                                 std::optional<std::string_view> key, std::optional<std::string_view> value);

// One operation's settings calls on the thread that opens it (a camera's
// open, a measurement): their waits for a file's lock share one bound, so a
// program that holds the lock and never lets go stalls the operation once,
// not once per write. After a call found a lock held past what was left of
// the bound, the operation's later calls give up at once: a write fails and is
// noted, a read takes the file as it stands. At its end the operation names
// the settings it could not write (outputDebugString). One opened while
// another is open on the thread is part of that one. A call made outside any
// operation is one of its own.
class QZ_PLATFORM_API SettingsOperation {
 public:
  explicit SettingsOperation(std::string_view name);
  ~SettingsOperation();
  SettingsOperation(const SettingsOperation&) = delete;
  SettingsOperation& operator=(const SettingsOperation&) = delete;

  // Each setting given up for a lock held elsewhere, once, in the order
  // first given up: "<file> [<section>] <key>".
  std::vector<std::string> unwritten() const;

  struct State;

 private:
  std::unique_ptr<State> own_;  // none for one that is part of an outer operation
  State* state_;
};

}  // namespace platform::ini
