#include <memory>

#include "recording/vcoder.h"

std::unique_ptr<CVCoder> MakeMovieCoder(uint32_t) { return nullptr; }
