#pragma once
// CMPEGParameter: the MPEG-1 codec settings, section "MPEG-1" of the
// "Sencor.ini" in the process's current directory (not beside the library,
// unlike the SDK's other settings). Every read goes to the file again.

#include <cstdint>

class CMPEGParameter {
 public:
  enum : unsigned {
    kCodecFlags = 0,
    kCodecType = 1,
    kCodecId = 2,
    kCodecQmax = 3,
    kCodecFrameRate = 4,
    kCodecGopSize = 5,
    kBitRateLow = 6,
    kBitRateMid = 7,
    kBitRateHigh = 8,
    kCount = 9,
  };

  CMPEGParameter();
  virtual ~CMPEGParameter();

  // The key of that index or its default; 0 (value untouched) for an unknown index.
  int GetParameter(unsigned index, unsigned* value);

 private:
  char m_szPath[260] = {};
  char m_szSection[128] = {};
};
