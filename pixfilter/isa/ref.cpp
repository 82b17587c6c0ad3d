// pixkern_Ref: the plain kernels, the reference the vector modules are held to.
#include "isa/colour_kernels.h"
#include "isa/processor_base.h"
#include "isa/sharpen_kernels.h"
#include "platform/module.h"

namespace flt {

class FltProcessor final : public ScalarLutSlots<ProcessorBase> {
 public:
  PIXKERN_SHARPEN_SLOTS(plain)
  PIXKERN_COLOUR_SLOTS(NormalSeparatorBayer, colour::plain::SeparateBayerWithLut, ColorTwisterC3, colour::plain::ColorTwist16, colour::PlainInterpolations)
};

}  // namespace flt

PIXKERN_DEFINE_GET_PROCESSOR(flt::FltProcessor)

// The default-constructor closure of CAligned16Bits: an empty buffer (0 x 0)
// in the caller's storage, made by the constructor pixkern exports. Bound by
// name in the pixkern the process has loaded, so that this module never
// loads the library that loads it; without one nothing is made (false).
PIXKERN_MODULE_API bool CAligned16BitsDefaultConstructorClosure(void* storage) {
  const auto pixkern = platform::Module::loaded(platform::moduleFileName("pixkern"));
  if (!pixkern || !storage) return false;
  // CAligned16Bits::CAligned16Bits(unsigned int, unsigned int), complete object.
  using Constructor = void (*)(void* self, unsigned int width, unsigned int height);
  const auto construct = reinterpret_cast<Constructor>(pixkern->symbol("_ZN14CAligned16BitsC1Ejj"));
  if (!construct) return false;
  construct(storage, 0, 0);
  return true;
}
