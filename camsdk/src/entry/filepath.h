#pragma once
// CFilePath: a path split into drive, directory, title and extension, with
// the fixed field sizes of the Windows path functions (260-character paths).

#include <cstdint>

class CFilePath {
 public:
  explicit CFilePath(const char* path);
  // The file of the module that contains the address (the library's own file
  // for an address inside it): used to find files beside the library.
  explicit CFilePath(const void* addressInModule);
  virtual ~CFilePath();

  void SetPath(const char* path);
  const char* GetExtension() const;          // without its dot; null when none
  bool IsExtension(const char* name) const;  // case-insensitive
  const char* GetDirectory() const;          // drive and directory; null when empty
  const char* GetFullPath();                 // null when the query fails
  int32_t GetFullPathLength() const;
  const char* GetBaseName() const;  // title, never null
  const char* GetFileName() const;  // title and extension, never null

 private:
  char path_[260];
  char drive_[3];
  char directory_[256];
  char title_[256];
  char extension_[256];
  char driveAndDirectory_[259];
  char fullPath_[260];
  char fileName_[513];
  int32_t fullPathLength_;
};
