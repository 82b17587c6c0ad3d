#include "entry/errorconverterqz.h"

#include "entry/sdkframe.h"

namespace {

// Board results the conversion knows.
enum : int32_t { kMalSuccess = 0, kMalBoardError = 1, kMalCameraError = 3, kMalWinApiError = 5, kMalTimeout = 7 };

void write(tagCAM_ERROR* error, tagCAM_ERROR* detail, int32_t e, int32_t d) {
  if (error) *error = static_cast<tagCAM_ERROR>(e);
  if (detail) *detail = static_cast<tagCAM_ERROR>(d);
}

struct CodeRow {
  uint32_t first, last;  // camera codes, inclusive
  int32_t error;         // error of the first code
  int32_t detail;        // detail of the first code
  bool errorSteps;       // error counts up with the code
  bool detailSteps;      // detail counts up with the code
};

// Camera head codes; the first matching row wins.
constexpr CodeRow kCameraCodes[] = {
    {0x01, 0x05, 104, 1000, true, false}, {0x06, 0x06, 111, 1000, false, false},
    {0x20, 0x27, 112, 1000, true, false}, {0x28, 0x2C, 120, 1009, false, true},
    {0x2D, 0x2D, 121, 1000, false, false}, {0x2E, 0x2E, 120, 1014, false, false},
    {0x2F, 0x2F, 138, 1000, false, false}, {0x30, 0x31, 123, 1000, true, false},
    {0x40, 0x40, 125, 1000, false, false}, {0x41, 0x49, 126, 1015, false, true},
    {0x4A, 0x4D, 127, 1024, false, true}, {0x4E, 0x4E, 122, 1000, false, false},
    {0x4F, 0x4F, 127, 1028, false, false}, {0x50, 0x51, 130, 1000, true, false},
    {0x52, 0x53, 144, 1000, true, false}, {0x54, 0x54, 150, 1000, false, false},
    {0x55, 0x55, 151, 1000, false, false}, {0x56, 0x56, 152, 1000, false, false},
    {0x57, 0x57, 154, 1000, false, false}, {0x58, 0x59, 161, 1000, true, false},
    {0x60, 0x60, 127, 1029, false, false}, {0x61, 0x62, 120, 1030, false, true},
    {0x63, 0x64, 185, 1000, true, false}, {0x65, 0x67, 120, 1032, false, true},
};

}  // namespace

CErrorConverterQZ::CErrorConverterQZ(void** parts, CameraErrorReader readCameraError)
    : board_(parts ? parts[0] : nullptr), readCameraError_(readCameraError) {
  SENCOR_COVER();
}

CErrorConverterQZ::~CErrorConverterQZ() = default;

int CErrorConverterQZ::ConvertCameraBoardFuncError(int32_t result, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  SENCOR_COVER();
  switch (result) {
    case kMalSuccess:
      return 1;
    case kMalBoardError:
      write(error, detail, kCAM_BOARD_FUNC_ERROR, 1000);
      return 1;
    case kMalWinApiError:
      write(error, detail, kCAM_WINAPI_ERROR, 1000);
      return 1;
    case kMalTimeout:
      write(error, detail, kCAM_COM_TIMEOUT, 1000);
      timedOut();
      return 1;
    case kMalCameraError:
      break;
    default:
      write(error, detail, kCAM_API_INTERNAL_ERROR, 1000);
      return 0;
  }

  // The board says the camera head failed: ask it which error, unless it is
  // known lost and would leave that unanswered too.
  if (HeadLost()) {
    write(error, detail, kCAM_COM_TIMEOUT, 1000);
    return 1;
  }
  long code = 0;
  const int32_t read = readCameraError_ ? readCameraError_(board_, &code) : kMalBoardError;
  switch (read) {
    case kMalSuccess:
      if (code == 0) {
        write(error, detail, kCAM_API_INTERNAL_ERROR, 1000);
        return 1;
      }
      if (g_OutputLog == 1)
        OutputDebugLogFormatA("CErrorConverterQZ::ConvertCameraBoardFuncError Camera Error = %d\n",
                              static_cast<int>(code));
      ConvertCameraError(static_cast<uint32_t>(code), error, detail);
      return 1;
    case kMalCameraError:
      write(error, detail, kCAM_API_INTERNAL_ERROR, 1000);
      return 1;
    case kMalBoardError:
      write(error, detail, kCAM_BOARD_FUNC_ERROR, 1000);
      return 1;
    case kMalWinApiError:
      write(error, detail, kCAM_WINAPI_ERROR, 1000);
      return 1;
    case kMalTimeout:
      write(error, detail, kCAM_COM_TIMEOUT, 1000);
      timedOut();
      return 1;
    default:
      write(error, detail, kCAM_API_INTERNAL_ERROR, 1000);
      return 0;
  }
}

int CErrorConverterQZ::ConvertCameraError(uint32_t code, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  SENCOR_COVER();
  if (code < 0x10000) {
    for (const auto& row : kCameraCodes) {
      if (code < row.first || code > row.last) continue;
      const auto step = static_cast<int32_t>(code - row.first);
      write(error, detail, row.error + (row.errorSteps ? step : 0), row.detail + (row.detailSteps ? step : 0));
      SENCOR_COVER();
      return 1;
    }
  }
  write(error, detail, kCAM_CAMERA_UNKNOWN_ERROR, 1000);
  SENCOR_COVER();
  return 0;
}
