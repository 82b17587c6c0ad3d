// pixkern_Ref: the plain kernels, the reference the vector modules are held to.
#include "isa/processor_base.h"

namespace flt {

class FltProcessor final : public ScalarLutSlots<ProcessorBase> {};

}  // namespace flt

PIXKERN_DEFINE_GET_PROCESSOR(flt::FltProcessor)
