// The CUDA table's process-wide state record.
#pragma once

#include <cstdint>

#include "gpu_runtime.h"
#include "gpuhdr/QelDuneF64.h"
#include "kernels.h"

namespace qeldune {

using HDR_StatsRecord = dunegpu::Stats;

struct HDR_CudaState {
  // work geometry
  uint32_t count, width, height, requiredSize;
  // host pointers
  const void* hostInput[HDR_INPUT_SLOTS];
  void* hostPort[HDR_PORT_COUNT];
  // init record: its first 8 bytes, then bLutLast
  uint64_t initHead;
  int32_t lutLast;
  void* workBuf;
  uint32_t workBufSize;
  // device places
  void* devInput[HDR_INPUT_SLOTS];
  void* devInputCopy[HDR_INPUT_SLOTS];
  void* defaultPlace[HDR_PORT_COUNT];
  void* place[HDR_PORT_COUNT];
  void* unused[10];
  void* toneTable;
  // flags
  int32_t statsMapped, textureBound, port2Mapped, port18Mapped;
  // merge parameters
  uint16_t mCount, mWidth, mHeight;
  uint8_t mChannels, mBits;
  uint32_t mInputSize;
  uint8_t mBytes, mOutBytes, mFractionBits;
  uint32_t mMax, mOutMax;
  int32_t mOrder, mBlendMode;
  double mTW, mThR;
  float ratios[10];
  float ranges[10][2];
  float pairs[10][2];
  // compression parameters
  uint16_t cWidth, cHeight;
  uint8_t cChannels, cBits;
  uint32_t cInputSize;
  uint8_t cBytes, cGridStep;
  int16_t angles[6], thresholds[6];
  double sigma, extent;
  int32_t tapRadius;
  double rangeSpread;
  int32_t gridWeight;
  uint32_t rangeFactor;
  int32_t upCap;
  uint32_t rangeFactor2;
  int32_t minWeight;
  double gamma;
  float coefs[7];
  const uint16_t* callerTable;
  int32_t cOrder;
  // statistics records, page-locked and mapped while initialised
  HDR_StatsRecord* statsDevice;
  HDR_StatsRecord stats[2];
  double saturation;
  uint8_t yccOutBits, yccOutBytes;
  int32_t yccOrder;
  // the tone table's texture object (texture references are gone from current runtimes)
  uint64_t toneTexture;
  int32_t device;
  gpurt::DeviceProps props;
};

extern HDR_CudaState g_cuda;

inline constexpr uint32_t kToneTableBytes = 131072;

}  // namespace qeldune
