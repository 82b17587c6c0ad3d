#pragma once
// Names of the objects shared between processes (events, pipes, sections),
// and whose an object found at one is.

#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {

// Letters, digits, '_', '-' and '.', at most the given length.
inline bool validObjectName(std::string_view name, std::size_t maxLength = 200) {
  if (name.empty() || name.size() > maxLength) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// QZ_IPC_NAMESPACE, when set to a valid name, keeps one group of processes
// (a test and the programs it starts) apart from others of the same user.
inline std::string ipcNamespace() {
  const char* ns = std::getenv("QZ_IPC_NAMESPACE");
  return ns && validObjectName(ns, 40) ? std::string(ns) + "." : std::string();
}

// This user's own and for no one else: the names are easy to guess, in
// folders anyone may write, so what another user put there first, or an
// object others may open, is not this user's to share.
inline bool privateToUser(const struct stat& st) { return st.st_uid == getuid() && (st.st_mode & 077) == 0; }

// Per user, as a session's named objects are on Windows.
inline std::string perUserName(std::string_view name) {
  return "/qz." + std::to_string(getuid()) + "." + ipcNamespace() + std::string(name);
}

}  // namespace platform::detail
