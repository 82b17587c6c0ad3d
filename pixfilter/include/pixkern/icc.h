#pragma once
// ICC colour transforms: Little CMS transforms between a camera's profile and
// the monitor's, or between two profiles of the profile manager iccstore.
// A transform is Little CMS's handle; format is a Little CMS format word
// (263194, TYPE_BGR_16, for three 16-bit channels in B, G, R order).

#include <cstdint>
#include <optional>

#include "pixkern/pixkern.h"

// From profileFile to "monitor.icm", both in "ICCProfiles/" beside the
// program; null when either is missing or Little CMS refuses.
PIXKERN_API void* CreateColorTransform(const char* profileFile, std::uint32_t format);
// Between two profiles of iccstore (16-byte identifiers, passed through);
// null without iccstore beside pixkern, for equal identifiers, an output that
// is no output profile or an input that is no input profile.
PIXKERN_API void* CreateColorTransform(const unsigned char* inputProfileId, const unsigned char* outputProfileId,
                                       std::uint32_t format);
PIXKERN_API void ApplyColorTransform(void* transform, void* input, void* output, std::uint32_t pixelCount);
PIXKERN_API void DeleteColorTransform(void* transform);
// Display gamma of the transform between two iccstore profiles, measured at
// two output levels (fractions of full scale); empty when it cannot be.
PIXKERN_API std::optional<double> ComputeGammaFromTransform(const unsigned char* inputProfileId,
                                                            const unsigned char* outputProfileId, double level1,
                                                            double level2);
