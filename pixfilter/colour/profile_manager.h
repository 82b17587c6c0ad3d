#pragma once
// The profile manager iccstore, loaded beside pixkern on first use and bound
// by name. It stays loaded once bound.
#include <cstdint>

namespace pixkern::icc {

struct ProfileManager {
  int (*IsSameProfileID)(const unsigned char*, const unsigned char*);
  int (*IsInputProfile)(const unsigned char*);
  int (*IsOutputProfile)(const unsigned char*);
  std::uint32_t (*GetProfileSize)(const unsigned char*);
  int (*CopyProfile)(const unsigned char*, void*, std::uint32_t);
  int (*GetProfileDescription)(const unsigned char*, char*, std::uint32_t);
};

// Null while no iccstore with all six functions lies beside pixkern; a later
// call looks again.
const ProfileManager* BindProfileManager();

}  // namespace pixkern::icc
