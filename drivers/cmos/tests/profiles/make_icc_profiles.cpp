// Writes the colour profiles the RB/TK frame processors open by file name into
// the folder given ("ICCProfiles/" beside the programs): one input profile per
// built-in name and the monitor profile "monitor.icm". The test profiles keep
// the sRGB primaries, so a development through them keeps its colours.
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool Write(cmsHPROFILE profile, const std::filesystem::path& file, const char* description) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsMD5computeID(profile);
  const bool saved = cmsSaveProfileToFile(profile, file.c_str()) != 0;
  cmsCloseProfile(profile);
  if (!saved) std::fprintf(stderr, "cannot write %s\n", file.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cmos_make_icc_profiles FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  static const char* const kBuiltIn[] = {"KESAMT9T001-310-0.icc", "KESAMT9D131-220-0.icc", "KESAMT9J003-330-0.icc",
                                         "KESAMT9P006-320-0.icc", "KESAAR1820HS-340-0.icc"};
  for (const char* name : kBuiltIn) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(profile, cmsSigInputClass);
    if (!Write(profile, folder / name, (std::string("Test camera ") + name).c_str())) return 1;
  }
  // The colour tests of the pixel filter library write their own monitor profile, an sRGB one too.
  if (!std::filesystem::exists(folder / "monitor.icm") &&
      !Write(cmsCreate_sRGBProfile(), folder / "monitor.icm", "Test monitor"))
    return 1;
  return 0;
}
