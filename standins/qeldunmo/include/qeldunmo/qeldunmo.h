#pragma once
// QelDunmo64: stand-in for the outside module that wraps raw frames of the
// CIF3 heads. Here: its noise-suppression factory, which the QZ640 image
// processer asks for the halation noise-suppression values of a frame.
// Reference-counted objects behind abstract interfaces; HRESULT results.

#include <cstdint>

#include "qelpixbase/qelpixbase.h"

#if defined(QELDUNMO_BUILD)
#define QELDUNMO_API __attribute__((visibility("default")))
#else
#define QELDUNMO_API
#endif

namespace QELDUNMO {

// The parameters of one noise-suppression query.
struct NoiseSuppressionParam {
  std::uint16_t level;
  std::uint16_t contrast;  // 0 normal... as the processer maps its contrast mode
};

// Eight 16-bit result values.
class INoiseSuppressionResult {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::uint64_t GetCount() = 0;
  virtual const std::uint16_t* GetData() = 0;

 protected:
  ~INoiseSuppressionResult() = default;
};

class INoiseSuppressionCmd {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual qel::HRESULT SetParam(const NoiseSuppressionParam* param) = 0;
  virtual qel::HRESULT Execute() = 0;
  // The three result buffers of the last Execute, each with a reference for the caller.
  virtual qel::HRESULT GetResults(INoiseSuppressionResult** first, INoiseSuppressionResult** second,
                                  INoiseSuppressionResult** third) = 0;

 protected:
  ~INoiseSuppressionCmd() = default;
};

// What the factory yields: it names the command it offers and makes it.
class INoiseSuppressionObject {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual qel::HRESULT GetCommandId(qel::Guid* iid) = 0;
  virtual qel::HRESULT CreateCommand(const qel::Guid& iid, void** out) = 0;

 protected:
  ~INoiseSuppressionObject() = default;
};

inline constexpr qel::Guid IID_INoiseSuppressionCmd{
    0x5D1E2A40, 0x8C3B, 0x4F6E, {0x9A, 0x21, 0x37, 0xC4, 0x0B, 0x5E, 0x88, 0x12}};

}  // namespace QELDUNMO

extern "C" {

// Ordinal 3: the noise-suppression object of a frame (data of size bytes).
QELDUNMO_API qel::HRESULT QelDunmo_CreateNoiseSuppressionObject(void** out, const void* data, std::uint64_t size);

}  // extern "C"

namespace qeldunmo::testing {

// Calls of this process, in order ("create", "command", "param 3 1", "execute", ...).
QELDUNMO_API std::uint32_t CallCount(const char* what);
QELDUNMO_API void ClearCalls();
// The next call of that name fails with the result (once).
QELDUNMO_API void FailNext(const char* what, qel::HRESULT result);
// Objects alive now.
QELDUNMO_API std::int32_t LiveObjects();

}  // namespace qeldunmo::testing
