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

  // Called on the converting thread for each board result that says the
  // camera head left an exchange unanswered (a time-out).
  using TimeoutHandler = void (*)(void* user);
  void SetTimeoutHandler(TimeoutHandler handler, void* user) {
    onTimeout_ = handler;
    timeoutUser_ = user;
  }

 private:
  void timedOut() const {
    if (onTimeout_) onTimeout_(timeoutUser_);
  }
  void* board_;
  CameraErrorReader readCameraError_;
  TimeoutHandler onTimeout_ = nullptr;
  void* timeoutUser_ = nullptr;
};
