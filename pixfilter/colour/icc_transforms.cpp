// ICC colour transforms over Little CMS: by profile file beside the program,
// or by identifier through the profile manager.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "colour/icc_gamma.h"
#include "colour/profile_manager.h"
#include "lcmsext/lcms1.h"
#include "pixkern/icc.h"
#include "platform/debug_output.h"
#include "platform/module.h"
#include "platform/regular_file.h"

namespace pixkern::icc {
namespace {

constexpr std::uint32_t kTypeBgr16 = 263194;

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// A profile of the program's folder, read through the platform's reader: only a
// regular file, of no more than a profile with large tables takes.
Profile OpenFromFile(const std::filesystem::path& file) {
  constexpr std::size_t kProfileFileLimit = std::size_t{16} << 20;
  std::string bytes;
  if (platform::readRegularFile(file, kProfileFileLimit, &bytes) != platform::FileRead::Read) return nullptr;
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// The profile's bytes from the manager, opened from memory; the buffer must
// outlive nothing: Little CMS copies what it keeps.
Profile OpenFromManager(const ProfileManager& pm, const unsigned char* id) {
  const std::uint32_t size = pm.GetProfileSize(id);
  if (size == 0) return nullptr;
  std::vector<unsigned char> buffer(size);
  if (!pm.CopyProfile(id, buffer.data(), size)) return nullptr;
  return Profile(cmsOpenProfileFromMem(buffer.data(), size));
}

std::string Description(const ProfileManager& pm, const unsigned char* id) {
  char text[256] = {};
  if (!pm.GetProfileDescription(id, text, sizeof text)) return {};
  return text;
}

}  // namespace

std::optional<GammaPoint> FindGammaPoint(const std::uint16_t* means, double level) {
  // Nearest integer, halves away from zero, then modulo 65536.
  const auto target = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::llround(level * 65536.0)) & 0xFFFF);
  std::uint32_t first = 0, count = 65536;
  while (count > 0) {
    const std::uint32_t half = count / 2;
    if (means[first + half] < target) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (first >= 65536) return std::nullopt;
  return GammaPoint{target, first};
}

double FitExponent(const GammaPoint& first, const GammaPoint& second) {
  const double x1 = static_cast<double>(first.index >> 8), x2 = static_cast<double>(second.index >> 8);
  const double y = static_cast<double>((first.target >> 8) & 255) + static_cast<double>((second.target >> 8) & 255);
  const auto f = [&](double g) { return 256.0 * (std::pow(x1 / 256.0, g) + std::pow(x2 / 256.0, g)); };
  double lo = 0.001, hi = 3.0, flo = f(lo), fhi = f(hi);
  const auto encloses = [&](double a, double b) { return std::min(a, b) <= y && y <= std::max(a, b); };
  // Bounded: the spread stops shrinking once the ends meet in floating point.
  for (int step = 0; step < 64 && encloses(flo, fhi); ++step) {
    const double spread = std::fabs(fhi - flo);
    const double mid = (lo + hi) / 2, fmid = f(mid);
    if (encloses(flo, fmid)) {
      hi = mid;
      fhi = fmid;
    } else {
      lo = mid;
      flo = fmid;
    }
    if (spread - std::fabs(fhi - flo) <= 2.0) break;
  }
  return (lo + hi) / 2;
}

}  // namespace pixkern::icc

using namespace pixkern::icc;

void* CreateColorTransform(const char* profileFile, std::uint32_t format) {
  if (!profileFile) return nullptr;
  const std::filesystem::path folder = platform::programFolder() / "ICCProfiles";
  cmsErrorAction(LCMS_ERROR_IGNORE);
  Profile monitor = OpenFromFile(folder / "monitor.icm");
  if (!monitor) return nullptr;
  Profile input = OpenFromFile(folder / profileFile);
  if (!input) return nullptr;
  return cmsCreateTransform(input.get(), format, monitor.get(), format, INTENT_PERCEPTUAL, 0);
}

void* CreateColorTransform(const unsigned char* inputProfileId, const unsigned char* outputProfileId,
                           std::uint32_t format) {
  const ProfileManager* pm = BindProfileManager();
  if (!pm) return nullptr;
  if (pm->IsSameProfileID(inputProfileId, outputProfileId) || !pm->IsOutputProfile(outputProfileId) ||
      !pm->IsInputProfile(inputProfileId))
    return nullptr;
  cmsErrorAction(LCMS_ERROR_IGNORE);
  Profile input = OpenFromManager(*pm, inputProfileId);
  Profile output = OpenFromManager(*pm, outputProfileId);
  if (!input || !output) return nullptr;
  void* transform = cmsCreateTransform(input.get(), format, output.get(), format, INTENT_PERCEPTUAL, 0);
  if (transform) {
    char line[512];
    std::snprintf(line, sizeof line, "COLORTRANSFORM: %s -> %s\n", Description(*pm, inputProfileId).c_str(),
                  Description(*pm, outputProfileId).c_str());
    platform::outputDebugString(line);
  }
  return transform;
}

void ApplyColorTransform(void* transform, void* input, void* output, std::uint32_t pixelCount) {
  cmsDoTransform(transform, input, output, pixelCount);
}

void DeleteColorTransform(void* transform) { cmsDeleteTransform(transform); }

std::optional<double> ComputeGammaFromTransform(const unsigned char* inputProfileId,
                                                const unsigned char* outputProfileId, double level1, double level2) {
  void* transform = CreateColorTransform(inputProfileId, outputProfileId, kTypeBgr16);
  if (!transform) return std::nullopt;
  std::vector<std::uint16_t> ramp(3 * 65536), result(3 * 65536), means(65536);
  for (std::uint32_t i = 0; i < 65536; ++i) ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = static_cast<std::uint16_t>(i);
  cmsDoTransform(transform, ramp.data(), result.data(), 65536);
  cmsDeleteTransform(transform);
  for (std::uint32_t i = 0; i < 65536; ++i)
    means[i] = static_cast<std::uint16_t>((result[3 * i] + result[3 * i + 1] + result[3 * i + 2]) / 3);
  const auto first = FindGammaPoint(means.data(), level1);
  if (!first) return std::nullopt;
  const auto second = FindGammaPoint(means.data(), level2);
  if (!second) return std::nullopt;
  return 1.0 / FitExponent(*first, *second);
}
