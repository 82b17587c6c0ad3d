// libFuzzer target: bmp files through the reader front end.
#include "fuzz/read_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pxfuzz::ReadAsFile(pxfuzz::Codec::Bmp, data, size);
  return 0;
}
