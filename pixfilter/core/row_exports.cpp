// The thin row exports: each runs one operation of the implementation in force.
#include "core/library.h"
#include "pixkern/pixkern.h"

using pixkern::CurrentImpl;

void packusub(std::uint16_t* src, std::uint8_t* dst, int count, int shift) {
  if (CPixfiltImplBase* impl = CurrentImpl(); impl && count > 0)
    impl->PackShifted(src, dst, static_cast<unsigned>(count), static_cast<unsigned>(shift));
}

// The operations advance their cursor sets: they work on copies, so the
// caller's arrays (const in this signature) are never written.
void fltApplyrgb2yrgb(const std::uint16_t* const src[3], std::uint16_t* const dst[4], unsigned count) {
  if (CPixfiltImplBase* impl = CurrentImpl()) {
    const u16* in[3] = {src[0], src[1], src[2]};
    u16* out[4] = {dst[0], dst[1], dst[2], dst[3]};
    impl->ApplyRgb2Yrgb(in, out, count);
  }
}

void fltApplymrgb2rgb(const std::uint16_t* const src[4], std::uint16_t* const dst[3], std::uint16_t max,
                      unsigned count) {
  if (CPixfiltImplBase* impl = CurrentImpl()) {
    const u16* in[4] = {src[0], src[1], src[2], src[3]};
    u16* out[3] = {dst[0], dst[1], dst[2]};
    impl->ApplyMrgb2Rgb(in, out, max, count);
  }
}

void sub_spread(std::uint16_t* row, std::uint16_t low, std::uint16_t high, unsigned count) {
  if (CPixfiltImplBase* impl = CurrentImpl()) impl->SubSpread(row, low, high, count);
}

void fltCvtByteToWord(const std::uint8_t* src, std::uint16_t* dst, unsigned count, unsigned bits) {
  if (CPixfiltImplBase* impl = CurrentImpl()) impl->CvtByteToWord(src, dst, count, bits);
}

void hbin(const std::uint16_t* src, std::uint16_t* dst, unsigned count, unsigned n) {
  if (CPixfiltImplBase* impl = CurrentImpl()) impl->HBin(src, dst, count, n);
}

void adds(const std::uint16_t* src, std::uint16_t* dst, unsigned count) {
  if (CPixfiltImplBase* impl = CurrentImpl()) impl->AddS(src, dst, count);
}
