#pragma once
// Windows-shaped records that the SDK's classes hand each other by pointer:
// a line rectangle (right and bottom one past the last pixel unless a member
// says otherwise), a size and an unsigned 64-bit integer with its two halves.

#include <cstdint>

struct tagRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
using RECT = tagRECT;

struct tagSIZE {
  int32_t cx;
  int32_t cy;
};

union ULARGE_INTEGER {
  struct {
    uint32_t LowPart;
    uint32_t HighPart;
  } u;
  uint64_t QuadPart;
};
