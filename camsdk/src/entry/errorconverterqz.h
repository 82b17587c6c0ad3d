#pragma once
// CErrorConverterQZ: turns the board layer's results and the camera head's own
// error codes into tagCAM_ERROR pairs for the cameras on the frame-grabber board.

#include <cstdint>

#include "camsdk/camtypes.h"

class CErrorConverterQZ {
 public:
  // Reads the camera head's error code from the board (the board's
  // GetCameraError) and returns the board result of that read.
  using CameraErrorReader = int32_t (*)(void* board, long* code);

  // parts: the camera's common parts; the first is its board object.
  CErrorConverterQZ(void** parts, CameraErrorReader readCameraError);
  virtual ~CErrorConverterQZ();

  // Board result (tagMALRESULT) -> error pair; 1 when the result was recognised.
  int ConvertCameraBoardFuncError(int32_t result, tagCAM_ERROR* error, tagCAM_ERROR* detail);
  // Camera head code -> error pair; 1 when the code is in the table.
  int ConvertCameraError(uint32_t code, tagCAM_ERROR* error, tagCAM_ERROR* detail);

 private:
  void* board_;
  CameraErrorReader readCameraError_;
};
