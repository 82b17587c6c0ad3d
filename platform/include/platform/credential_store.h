#pragma once
// Generic credentials of the current user, in place of the Windows Credential
// Manager: one file per target name in a private folder below the user's data
// folder ($XDG_DATA_HOME/QzBridge/credentials, folder mode 0700, files 0600).
// Files are replaced by temporary file and rename, and no symbolic link is ever
// followed inside the store.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

// Error numbers: system errors are errno values; a missing credential reports
// the number the Windows store uses for it, so callers can test one constant.
inline constexpr int kCredentialNotFound = 1168;
// The user's data folder cannot be determined (no XDG_DATA_HOME and no home folder).
inline constexpr int kCredentialNoStoreFolder = 1312;
// The target name is empty or too long for a file name.
inline constexpr int kCredentialBadTarget = 87;
// Credentials are keys and addresses: a file in the store larger than this is
// not one of ours and is refused (EFBIG) instead of read into memory.
inline constexpr std::size_t kCredentialSizeLimit = 64u << 10;

// Reads the blob of a generic credential. False with *error set when it is
// missing (kCredentialNotFound) or cannot be read (not a regular file, or
// larger than kCredentialSizeLimit).
QZ_PLATFORM_API bool readCredential(std::string_view target, std::vector<std::uint8_t>* blob, int* error);

// Creates or replaces a generic credential.
QZ_PLATFORM_API bool writeCredential(std::string_view target, const std::vector<std::uint8_t>& blob, int* error);

// Deletes a generic credential; kCredentialNotFound when there was none.
QZ_PLATFORM_API bool deleteCredential(std::string_view target, int* error);

}  // namespace platform
