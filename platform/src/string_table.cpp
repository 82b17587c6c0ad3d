#include "platform/string_table.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct ModuleStrings {
  LanguageId defaultLanguage = 0;
  // (language, block) -> the block's strings
  std::map<std::pair<LanguageId, std::uint32_t>, std::array<std::wstring, 16>> blocks;
};

struct Registry {
  std::mutex lock;
  std::map<ModuleHandle, ModuleStrings> modules;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerStringTable(ModuleHandle module, LanguageId defaultLanguage, const std::vector<StringTableEntry>& entries) {
  ModuleStrings strings;
  strings.defaultLanguage = defaultLanguage;
  for (const auto& e : entries) strings.blocks[{e.language, e.id / 16 + 1}][e.id % 16] = e.text;
  auto& r = registry();
  std::lock_guard lock(r.lock);
  r.modules[module] = std::move(strings);
}

void unregisterStringTable(ModuleHandle module) {
  auto& r = registry();
  std::lock_guard lock(r.lock);
  r.modules.erase(module);
}

std::optional<std::array<std::wstring, 16>> findStringBlock(ModuleHandle module, std::uint32_t block,
                                                            LanguageId language) {
  auto& r = registry();
  std::lock_guard lock(r.lock);
  const auto m = r.modules.find(module);
  if (m == r.modules.end()) return std::nullopt;
  if (language == 0) language = m->second.defaultLanguage;
  const auto b = m->second.blocks.find({language, block});
  if (b == m->second.blocks.end()) return std::nullopt;
  return b->second;
}

}  // namespace platform
