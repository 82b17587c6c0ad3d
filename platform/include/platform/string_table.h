#pragma once
// String tables per module, in place of the string resources a Windows module
// carries: a module registers its strings by id and language when it is
// loaded, and they are found again in blocks of 16 as the resource loader does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/module.h"

namespace platform {

using LanguageId = std::uint16_t;

// US English, the fallback language of every lookup.
inline constexpr LanguageId kLanguageEnglishUs = 1033;

struct StringTableEntry {
  std::uint32_t id;
  LanguageId language;
  std::wstring text;
};

// Replaces the module's strings. Language 0 in a later lookup means the
// module's default language.
QZ_PLATFORM_API void registerStringTable(ModuleHandle module, LanguageId defaultLanguage,
                                         const std::vector<StringTableEntry>& entries);
QZ_PLATFORM_API void unregisterStringTable(ModuleHandle module);

// The block numbered `block` (string id / 16 + 1) in the language: its 16
// strings, empty where the block defines none. None when the module has no
// string of that block in that language.
QZ_PLATFORM_API std::optional<std::array<std::wstring, 16>> findStringBlock(ModuleHandle module, std::uint32_t block,
                                                                            LanguageId language);

}  // namespace platform
