// What the built library exports: the CAM_* functions and the exported
// classes, nothing else.
#include <elf.h>
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "platform/module.h"

namespace {

// Names of the symbols a shared library defines in its dynamic symbol table.
std::vector<std::string> definedDynamicSymbols(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  auto section = [&](std::size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynsym = section(i);
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strtab = section(dynsym.sh_link);
    for (std::size_t k = 1; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + dynsym.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.emplace_back(image.data() + strtab.sh_offset + sym.st_name);
    }
  }
  return names;
}

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

#include "exported_functions.inc"

// Classes the library exports.
const char* const kExportedClasses[] = {"CCameraCore",  "CMalTaskCore",  "CVideoRecoder", "ROIControllerQZ420", "CROIControllerQZ650",
                                        "CCameraCoreBase", "CCameraQZ", "CCameraQZ6X",   "CCameraQZ610",       "CCameraQZ620",
                                        "CCameraQZ630"};

bool isExportedClassMember(std::string demangled) {
  // Entry points of a member reached through a second base.
  for (const char* thunk : {"non-virtual thunk to ", "virtual thunk to "})
    if (demangled.rfind(thunk, 0) == 0) demangled.erase(0, std::strlen(thunk));
  // The standard library's own type information, which an exported class with a base from it carries along.
  if (demangled.rfind("typeinfo for std::", 0) == 0 || demangled.rfind("typeinfo name for std::", 0) == 0) return true;
  for (const char* cls : kExportedClasses) {
    const std::string c(cls);
    if (demangled.rfind(c + "::", 0) == 0 || demangled == "vtable for " + c || demangled == "typeinfo for " + c ||
        demangled == "typeinfo name for " + c)
      return true;
  }
  return false;
}

TEST(Exports, OnlyCamFunctionsAndExportedClasses) {
  const char* dir = std::getenv("QZ_OUTPUT_DIR");
  const auto file = std::filesystem::path(dir ? dir : ".") / platform::moduleFileName("Sencor64");
  const auto names = definedDynamicSymbols(file);
  ASSERT_FALSE(names.empty()) << file;

  std::set<std::string> functions;
  for (const auto& name : names) {
    if (name.rfind("CAM_", 0) == 0) {
      functions.insert(name);
      continue;
    }
    EXPECT_TRUE(isExportedClassMember(demangle(name))) << "unexpected export " << name << " (" << demangle(name) << ")";
  }
  // Exactly the interface's functions: none missing, none extra.
  const std::set<std::string> expected(std::begin(kExportedFunctions), std::end(kExportedFunctions));
  ASSERT_EQ(expected.size(), 286u);
  EXPECT_EQ(functions, expected);
  for (const char* member : {"_ZN11CCameraCoreC1Ev", "_ZN11CCameraCoreC1ERKS_", "_ZN11CCameraCoreaSERKS_",
                             "_ZN11CCameraCoreD1Ev", "_ZTV11CCameraCore"})
    EXPECT_NE(std::find(names.begin(), names.end(), member), names.end()) << member;
  // The recorder's members that the camera objects call.
  for (const char* member : {"_ZN13CVideoRecoderC1Ev", "_ZN13CVideoRecoderD1Ev", "_ZN13CVideoRecoder11SetCallbackEPFlimlEl",
                             "_ZN13CVideoRecoder14ContinueRecordEPh", "_ZN13CVideoRecoder10FitChannelEj"})
    EXPECT_NE(std::find(names.begin(), names.end(), member), names.end()) << member;
}

}  // namespace
