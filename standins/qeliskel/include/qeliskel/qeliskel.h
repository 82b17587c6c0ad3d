#pragma once
// QelIskel64: stand-in for the outside module that computes the 8-colour
// adjustment coefficients of the QZ640 heads from the head's current ones.
// Reference-counted service; HRESULT results; buffers are the common image
// module's 32-bit buffers of eight entries.

#include <cstdint>

#include "qelpixbase/qelpixbase.h"

#if defined(QELISKEL_BUILD)
#define QELISKEL_API __attribute__((visibility("default")))
#else
#define QELISKEL_API
#endif

namespace QELISKEL {

class I8ColorAdjustService {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  // The adjustment towards the colour (red, green, blue) from the first and
  // third groups of the head's coefficients.
  virtual qel::HRESULT CalcAdjustment(std::int32_t* result, std::uint16_t red, std::uint16_t green,
                                      std::uint16_t blue, qel::IQelBuffer* first, qel::IQelBuffer* third) = 0;
  // The three new coefficient groups (new buffers with a reference for the
  // caller) from the three current ones, that adjustment and the phase.
  virtual qel::HRESULT CalcCoefficients(qel::IQelBuffer** outFirst, qel::IQelBuffer** outSecond,
                                        qel::IQelBuffer** outThird, qel::IQelBuffer* first, qel::IQelBuffer* second,
                                        qel::IQelBuffer* third, std::int32_t adjustment, std::uint32_t phase) = 0;

 protected:
  ~I8ColorAdjustService() = default;
};

}  // namespace QELISKEL

extern "C" {

// Ordinal 1; client name and settings path may be null.
QELISKEL_API qel::HRESULT Create8ColorAdjustServiceInstance(QELISKEL::I8ColorAdjustService** service,
                                                            const wchar_t* clientName,
                                                            const wchar_t* settingFilePath);

}  // extern "C"

namespace qeliskel::testing {

// How many times an operation ran ("create", "adjust", "coefficients").
QELISKEL_API std::uint32_t CallCount(const char* what);
QELISKEL_API void ClearCalls();
// The next call of that name fails with the result (once).
QELISKEL_API void FailNext(const char* what, qel::HRESULT result);
// Services alive now.
QELISKEL_API std::int32_t LiveServices();

}  // namespace qeliskel::testing
