#include "entry/filepath.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/module.h"
#include "entry/sdkframe.h"

namespace {

constexpr std::size_t kMaxPath = 260;

// Copies at most size - 1 characters and always terminates.
void copyField(char* field, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The absolute form of a path as GetFullPathName gives it; empty when it
// cannot be formed.
std::string fullPathOf(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  std::error_code ec;
  auto full = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return {};
  return full.lexically_normal().string();
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

CFilePath::CFilePath(const char* path) {
  SENCOR_COVER();
  SetPath(path);
}

CFilePath::CFilePath(const void* addressInModule) {
  SENCOR_COVER();
  const auto module = platform::modulePathOf(addressInModule).string();
  SetPath(module.c_str());
}

CFilePath::~CFilePath() = default;

void CFilePath::SetPath(const char* path) {
  path_[0] = drive_[0] = directory_[0] = title_[0] = extension_[0] = driveAndDirectory_[0] = fullPath_[0] =
      fileName_[0] = '\0';
  fullPathLength_ = 0;

  const std::string full = fullPathOf(path);
  if (full.empty() || full.size() > 8191) return;
  fullPathLength_ = static_cast<int32_t>(full.size());
  if (full.size() >= kMaxPath) return;

  copyField(path_, sizeof path_, path);

  // _splitpath: drive "X:", directory up to the last separator, then the
  // title and the extension from the last dot of the file name.
  std::string_view rest(path_);
  if (rest.size() >= 2 && rest[1] == ':') {
    copyField(drive_, sizeof drive_, rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  std::size_t lastSep = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (isSeparator(rest[i])) lastSep = i;
  if (lastSep != std::string_view::npos) {
    copyField(directory_, sizeof directory_, rest.substr(0, lastSep + 1));
    rest.remove_prefix(lastSep + 1);
  }
  const auto dot = rest.rfind('.');
  if (dot != std::string_view::npos) {
    copyField(extension_, sizeof extension_, rest.substr(dot));
    rest = rest.substr(0, dot);
  }
  copyField(title_, sizeof title_, rest);

  copyField(driveAndDirectory_, sizeof driveAndDirectory_, drive_);
  const std::size_t used = std::strlen(driveAndDirectory_);
  copyField(driveAndDirectory_ + used, sizeof driveAndDirectory_ - used, directory_);
  std::snprintf(fileName_, sizeof fileName_, "%s%s", title_, extension_);
  SENCOR_COVER();
}

const char* CFilePath::GetExtension() const {
  SENCOR_COVER();
  return extension_[0] == '\0' ? nullptr : extension_ + 1;
}

bool CFilePath::IsExtension(const char* name) const {
  SENCOR_COVER();
  if (name == nullptr) return extension_[0] != '\0';
  if (extension_[0] == '\0') return false;
  return strcasecmp(extension_ + 1, name) == 0;
}

const char* CFilePath::GetDirectory() const {
  SENCOR_COVER();
  return driveAndDirectory_[0] == '\0' ? nullptr : driveAndDirectory_;
}

const char* CFilePath::GetFullPath() {
  SENCOR_COVER();
  const std::string full = fullPathOf(path_);
  if (full.empty() || full.size() >= sizeof fullPath_) return nullptr;
  copyField(fullPath_, sizeof fullPath_, full);
  return fullPath_;
}

int32_t CFilePath::GetFullPathLength() const {
  SENCOR_COVER();
  return fullPathLength_;
}

const char* CFilePath::GetBaseName() const {
  SENCOR_COVER();
  return title_;
}

const char* CFilePath::GetFileName() const {
  SENCOR_COVER();
  return fileName_;
}
