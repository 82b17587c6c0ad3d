#pragma once
// The camera simulator library QelQZSim64: its two entry points, the
// simulator camera object with its operations in table order, the frame
// record it hands over with every frame message, and the control surface our
// tests use to steer it. Plain types only: the SDK and the simulator share
// nothing else.

#include <cstddef>
#include <cstdint>

#if defined(QZSIM_BUILD)
#define QZSIM_API extern "C" __attribute__((visibility("default")))
#else
#define QZSIM_API extern "C"
#endif

namespace qzsim {

struct Rect {
  int32_t left, top, right, bottom;  // inclusive
};

struct Rational {
  int32_t numerator, denominator;
};

// One rendered frame. It stays valid and unchanged until the receiver writes
// 0 into inUse.
struct FrameRecord {
  uint8_t* pixels;          // rows of width pixels, no padding
  int32_t width;
  int32_t height;
  int32_t reserved16;
  int32_t bytesPerChannel;  // 1 or 2
  int32_t frameNumber;      // word 24: frames rendered since the camera was created
  int32_t exposureUs;       // word 28: exposure time of the frame in microseconds
  int32_t formatCode;       // colour {0, 6, 7, 9, 10, 11}: 3 samples; mono {1, 5, 8, 12..15}: 1 sample
  int32_t iso;              // word 36
  int32_t timeMs;           // word 40: milliseconds since the camera was created
  int32_t liveRaw;          // 1: raw 16-bit samples (live frames)
  int32_t stillNumber;      // word 48: stills captured so far
  int32_t stillRaw;         // 1 or 9: raw 16-bit samples (still frames)
  int32_t binning;          // word 56
  int32_t inUse;            // 1 while the receiver holds the frame
};
static_assert(offsetof(FrameRecord, width) == 8 && offsetof(FrameRecord, formatCode) == 32 &&
              offsetof(FrameRecord, liveRaw) == 44 && offsetof(FrameRecord, stillRaw) == 52 &&
              offsetof(FrameRecord, inUse) == 60 && sizeof(FrameRecord) == 64);

// Error kinds carried as the frame message's lParam.
enum FrameErrorKind : int32_t { kFrameOk = 0, kFrameError = 1, kFrameTimeout = 2, kFrameCancelled = 3 };

// Model index by camera-name prefix.
enum Model : int32_t { kQZ430 = 0, kQZ460 = 1, kQZ420 = 2, kQZ450 = 3, kQZ650 = 4, kQZ660 = 5 };

// The simulator camera object. Every operation answers 1 for success; the
// object is made and destroyed by the entry points only.
class CCameraSimulator {
 public:
  /*  0 */ virtual int32_t Reserved() = 0;
  /*  1 */ virtual int32_t Initialize() = 0;
  /*  2 */ virtual int32_t Finalize() = 0;
  /*  3 */ virtual int32_t SetReceiveThreadID(uint32_t threadId, uint32_t message) = 0;
  /*  4 */ virtual int32_t GetVersion(int32_t device, char* text256) = 0;
  /*  5 */ virtual int32_t GetSerialNumber(int32_t device, char* text255) = 0;
  /*  6 */ virtual int32_t SetAeAdjustment(int32_t value) = 0;
  /*  7 */ virtual int32_t GetAeAdjustment(int32_t* value) = 0;
  /*  8 */ virtual int32_t SetExpMode(int32_t mode) = 0;
  /*  9 */ virtual int32_t GetExpMode(int32_t* mode) = 0;
  /* 10 */ virtual int32_t SetExpShutterSpeed(const Rational* speed) = 0;
  /* 11 */ virtual int32_t GetExpShutterSpeed(Rational* speed) = 0;
  /* 12 */ virtual int32_t SetExpIso(int32_t iso) = 0;
  /* 13 */ virtual int32_t GetExpIso(int32_t* iso) = 0;
  /* 14 */ virtual int32_t SetAeRegion(const Rect* region) = 0;
  /* 15 */ virtual int32_t GetAeRegion(Rect* region) = 0;
  /* 16 */ virtual int32_t SetExpGainedExposureMode(int32_t mode) = 0;
  /* 17 */ virtual int32_t GetExpGainedExposureMode(int32_t* mode) = 0;
  /* 18 */ virtual int32_t SetExpRealExposureLimit(const Rational* limit) = 0;
  /* 19 */ virtual int32_t GetExpRealExposureLimit(Rational* limit) = 0;
  /* 20 */ virtual int32_t WBCalibrateBalance() = 0;
  /* 21 */ virtual int32_t SetWbMode(int32_t mode) = 0;
  /* 22 */ virtual int32_t GetWbMode(int32_t* mode) = 0;
  /* 23 */ virtual int32_t SetWbRegion(const Rect* region) = 0;
  /* 24 */ virtual int32_t GetWbRegion(Rect* region) = 0;
  /* 25 */ virtual int32_t SetWbRGBGain(double red, double green, double blue) = 0;
  /* 26 */ virtual int32_t GetWbRGBGain(double* red, double* green, double* blue) = 0;
  /* 27 */ virtual int32_t BBCalibrateBalance() = 0;
  /* 28 */ virtual int32_t SetBbMode(int32_t mode) = 0;
  /* 29 */ virtual int32_t GetBbMode(int32_t* mode) = 0;
  /* 30 */ virtual int32_t SetBbRegion(const Rect* region) = 0;
  /* 31 */ virtual int32_t GetBbRegion(Rect* region) = 0;
  /* 32 */ virtual int32_t SetBbRGBOffset(uint16_t red, uint16_t green, uint16_t blue) = 0;
  /* 33 */ virtual int32_t GetBbRGBOffset(uint16_t* red, uint16_t* green, uint16_t* blue) = 0;
  /* 34 */ virtual int32_t SetFcsRegion(const Rect* region) = 0;
  /* 35 */ virtual int32_t GetFcsRegion(Rect* region) = 0;
  /* 36 */ virtual int32_t FcsStart() = 0;
  /* 37 */ virtual int32_t FcsStop() = 0;
  /* 38 */ virtual int32_t SetIpColor(int32_t mode) = 0;
  /* 39 */ virtual int32_t GetIpColor(int32_t* mode) = 0;
  /* 40 */ virtual int32_t SetIpSharpnessMode(int32_t value) = 0;
  /* 41 */ virtual int32_t GetIpSharpnessMode(int32_t* value) = 0;
  /* 42 */ virtual int32_t SetIpContrastMode(int32_t mode) = 0;
  /* 43 */ virtual int32_t GetIpContrastMode(int32_t* mode) = 0;
  /* 44 */ virtual int32_t SetIpColorSpace(int32_t value) = 0;
  /* 45 */ virtual int32_t GetIpColorSpace(int32_t* value) = 0;
  /* 46 */ virtual int32_t SetIpCustomBWCoefficient(double red, double green, double blue) = 0;
  /* 47 */ virtual int32_t GetIpCustomBWCoefficient(double* red, double* green, double* blue) = 0;
  /* 48 */ virtual int32_t StartLvMovie() = 0;
  /* 49 */ virtual int32_t StopLvMovie() = 0;
  /* 50 */ virtual int32_t PauseLvMovie(int32_t pause) = 0;
  /* 51 */ virtual int32_t SetLvImageSize(int32_t width, int32_t height) = 0;
  /* 52 */ virtual int32_t GetLvImageSize(int32_t* width, int32_t* height) = 0;
  /* 53 */ virtual int32_t SetLvBinningMode(int32_t binning) = 0;
  /* 54 */ virtual int32_t GetLvBinningMode(int32_t* binning) = 0;
  /* 55 */ virtual int32_t SetLvBytesAChannel(int32_t bytes) = 0;
  /* 56 */ virtual int32_t GetLvBytesAChannel(int32_t* bytes) = 0;
  /* 57 */ virtual int32_t SetLvRoi(const Rect* region) = 0;
  /* 58 */ virtual int32_t GetLvRoi(Rect* region) = 0;
  /* 59 */ virtual int32_t SetLvCCDImageType(int32_t type) = 0;
  /* 60 */ virtual int32_t GetLvCCDImageType(int32_t* type) = 0;
  /* 61 */ virtual int32_t CaptureSia() = 0;
  /* 62 */ virtual int32_t StopSia() = 0;
  /* 63 */ virtual int32_t SetSiaImageSize(int32_t width, int32_t height) = 0;
  /* 64 */ virtual int32_t GetSiaImageSize(int32_t* width, int32_t* height) = 0;
  /* 65 */ virtual int32_t SetSiaBinningMode(int32_t binning) = 0;
  /* 66 */ virtual int32_t GetSiaBinningMode(int32_t* binning) = 0;
  /* 67 */ virtual int32_t SetSiaBytesAChannel(int32_t bytes) = 0;
  /* 68 */ virtual int32_t GetSiaBytesAChannel(int32_t* bytes) = 0;
  /* 69 */ virtual int32_t SetSiaRoi(const Rect* region) = 0;
  /* 70 */ virtual int32_t GetSiaRoi(Rect* region) = 0;
  /* 71 */ virtual int32_t SetSiaCCDImageType(int32_t type) = 0;
  /* 72 */ virtual int32_t GetSiaCCDImageType(int32_t* type) = 0;

 protected:
  ~CCameraSimulator() = default;
};

inline constexpr int kOperationCount = 73;

}  // namespace qzsim

// Entry points (the names are the library's own, spelling included).
QZSIM_API int32_t QELSIM_CreateSimlatorObject(int32_t model, qzsim::CCameraSimulator** out);
QZSIM_API int32_t QELSIM_DeleteSimlatorObject(qzsim::CCameraSimulator* object);

// Control surface for tests and benchmarks; it acts on every simulator object
// of the process.
// Back to the defaults: no faults, 30 frames a second, rendered content.
QZSIM_API void QzSimControl_Reset();
// The operation at this table position answers 0 for the next `count` calls (-1: until reset).
QZSIM_API void QzSimControl_FailOperation(int32_t position, int32_t count);
// The create entry (position -1) or an object's Initialize fails while set.
QZSIM_API void QzSimControl_FailCreate(int32_t failCreate, int32_t failInitialize);
// The next `count` frame messages (live or still) carry this error kind and no record.
QZSIM_API void QzSimControl_InjectFrameError(int32_t kind, int32_t count);
// Shortest time between two live frames, in microseconds (0: as fast as frames are handed back).
QZSIM_API void QzSimControl_SetFrameInterval(int64_t microseconds);
// Overrides of the format code and raw flags of delivered frames (-1: none).
QZSIM_API void QzSimControl_ForceFrameFormat(int32_t formatCode, int32_t liveRaw, int32_t stillRaw);
// Still captures wait until StopSia or until released (1) instead of finishing by themselves.
QZSIM_API void QzSimControl_HoldStills(int32_t hold);
// Counters: objects alive, frame messages posted, calls of one position.
QZSIM_API int32_t QzSimControl_ObjectCount();
QZSIM_API int64_t QzSimControl_FramesPosted();
QZSIM_API int64_t QzSimControl_CallCount(int32_t position);
