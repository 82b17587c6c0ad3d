#pragma once
// The colour-management interface pixkern was written against: the Little CMS
// 1.x calls, served by Little CMS 2, plus the two functions our build of the
// library adds (lcmsext). The 1.x names that kept their meaning in 2.x are
// used as they are; only the error action needs a shim.

#include <lcms2.h>

#include <cstdint>

#define LCMSEXT_API __attribute__((visibility("default")))

// 1.x error actions; 2 ignores errors instead of ending the process.
#ifndef LCMS_ERROR_ABORT
#define LCMS_ERROR_ABORT 0
#define LCMS_ERROR_SHOW 1
#define LCMS_ERROR_IGNORE 2
#endif

namespace lcms1 {
inline void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}
}  // namespace lcms1

// Little CMS 2 never ends the process on an error; the action only chooses
// whether errors reach its default handler.
inline int cmsErrorAction(int action) {
  if (action == LCMS_ERROR_IGNORE) cmsSetLogErrorHandler(lcms1::SilentErrorHandler);
  return action;
}

// Switches the library's vector path for transforms; records the call and
// changes nothing here. Returns the previous setting.
extern "C" LCMSEXT_API int cmsEnableSIMDTransform(int enable);

// The transform's 16-bit grid: for each grid point, red index slowest and
// blue fastest, its three outputs (red first). With table null only count is
// set (values in the grid); otherwise table must hold count values and a, b, c
// receive the values per point, per row and per plane. The transform must
// take and give three 16-bit channels. False when it does not.
extern "C" LCMSEXT_API int cmsExtractTransform16(cmsHTRANSFORM transform, int* a, int* b, int* c, int* count,
                                                 std::uint16_t* table);

// Test surface: the calls so far ("cmsEnableSIMDTransform(1)", ...) joined by
// ';', the points per grid axis (33 unless set, 2..255), and a reset of both.
extern "C" LCMSEXT_API const char* lcmsext_CallLog();
extern "C" LCMSEXT_API void lcmsext_SetGridSize(int pointsPerAxis);
extern "C" LCMSEXT_API void lcmsext_Reset();
