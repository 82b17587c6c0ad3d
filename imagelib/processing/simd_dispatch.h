#pragma once
// Which vector kernels the conversion steps may use on this processor.

namespace img::processing {

// True when the processor has SSSE3 and the environment variable PXCORE_SIMD is not
// "plain" (read once), so that every plain path can be run on any machine.
bool Ssse3Allowed();

}  // namespace img::processing
