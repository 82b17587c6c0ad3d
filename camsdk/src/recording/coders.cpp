#include <memory>

#include "recording/vcavi20.h"
#include "recording/vcavir.h"
#include "recording/vcoder.h"

std::unique_ptr<CVCoder> MakeMovieCoder(uint32_t format) {
  switch (format) {
    case kFormatAVIR: return std::make_unique<CVCAVIR>();
    case kFormatAVIC: return std::make_unique<CVCAVIC>();
    case kFormatAV2A: return std::make_unique<CVCAvi20>();
    case kFormatAV2N: return std::make_unique<CVCAvi20NoAudio>();
    default: return nullptr;
  }
}
