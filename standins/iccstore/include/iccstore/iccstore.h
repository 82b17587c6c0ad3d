#pragma once
// iccstore: the colour profile manager, outside the system. pixkern loads it
// on first use and binds these functions by name. A profile identifier is 16
// bytes (the ICC profile ID, or one a test gives); functions read it only.

#include <cstdint>

#define ICCSTORE_API extern "C" __attribute__((visibility("default")))

using IccProfileId = const unsigned char*;

ICCSTORE_API int IsSameProfileID(IccProfileId first, IccProfileId second);
ICCSTORE_API int IsInputProfile(IccProfileId id);
ICCSTORE_API int IsOutputProfile(IccProfileId id);
// Bytes of the profile; 0 for an unknown identifier.
ICCSTORE_API std::uint32_t GetProfileSize(IccProfileId id);
// The profile's bytes into buffer; false when unknown or size is too small.
ICCSTORE_API int CopyProfile(IccProfileId id, void* buffer, std::uint32_t size);
// The description, cut to size - 1 characters and terminated; false when unknown.
ICCSTORE_API int GetProfileDescription(IccProfileId id, char* buffer, std::uint32_t size);

// Test surface. Classes: a profile may be both.
enum IccStoreClass : unsigned { kIccInput = 1, kIccOutput = 2 };
ICCSTORE_API void iccstore_AddProfile(IccProfileId id, const void* bytes, std::uint32_t size, unsigned classes,
                                      const char* description);
// Forgets every profile, the call log and the failures; the folder that
// ICCSTORE_PROFILES names is read again on the next call.
ICCSTORE_API void iccstore_Reset();
// The calls so far by function name, joined by ';'.
ICCSTORE_API const char* iccstore_CallLog();
// The named function fails (false, or 0 bytes) until reset.
ICCSTORE_API void iccstore_FailFunction(const char* name);
