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
  // camera head left an exchange unanswered (a time-out); `lost` answers
  // whether the camera already takes its head as lost.
  using TimeoutHandler = void (*)(void* user);
  using LossQuery = bool (*)(const void* user);
  void SetTimeoutHandler(TimeoutHandler handler, void* user, LossQuery lost = nullptr) {
    onTimeout_ = handler;
    timeoutUser_ = user;
    lost_ = lost;
  }
  // A head known lost is asked nothing more: the camera's parts look here
  // before each exchange with it, and fail at once with its loss instead.
  bool HeadLost() const { return lost_ && lost_(timeoutUser_); }

 private:
  void timedOut() const {
    if (onTimeout_) onTimeout_(timeoutUser_);
  }
  void* board_;
  CameraErrorReader readCameraError_;
  TimeoutHandler onTimeout_ = nullptr;
  void* timeoutUser_ = nullptr;
  LossQuery lost_ = nullptr;
};

// Whether a part using `converter` must leave the head alone (no converter: the head is taken as there).
inline bool HeadKnownLost(const CErrorConverterQZ* converter) { return converter && converter->HeadLost(); }
