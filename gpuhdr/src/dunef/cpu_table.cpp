// The processor implementation table: state, work buffer, ports and diagnosis.
#include <cstring>

#include "cpu_slots.h"
#include "function_table.h"

namespace qeldune {

HDR_CpuState g_cpu;

namespace cpu {
namespace {

constexpr int kDefaultPlane[HDR_PORT_COUNT] = {0, -1, 14, 12, 6, 12, -1, 0, 2, 4,
                                               -1, 4, 2, 12, 6, 0, 6, 0, 14};

int32_t init(const HDR_InitParams* params) {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  std::memcpy(&g_cpu.initHead, params, sizeof g_cpu.initHead);
  g_cpu.lutLast = params->bLutLast;
  return HDR_OK;
}

int32_t term() {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  return HDR_OK;
}

uint32_t requiredSize(int32_t width, int32_t height) {
  return kPlanes * planeBytes(uint32_t(width), uint32_t(height)) + kTableAreaBytes;
}

int32_t getWorkBuffSize(int32_t width, int32_t height, int32_t, uint32_t* size) {
  g_cpu.workSize = requiredSize(width, height);
  *size = g_cpu.workSize;
  return HDR_OK;
}

int32_t setWorkBuff(void* buffer, int32_t width, int32_t height, int32_t count, uint32_t size) {
  if (size < requiredSize(width, height)) return HDR_ERR_PARAM;
  g_cpu.width = uint32_t(width);
  g_cpu.height = uint32_t(height);
  g_cpu.mergeCount = uint32_t(count);
  g_cpu.workBuf = buffer;
  g_cpu.workBufSize = size;
  auto* base = static_cast<uint8_t*>(buffer);
  const uint32_t a = planeBytes(g_cpu.width, g_cpu.height);
  for (int p = 0; p < HDR_PORT_COUNT; ++p) {
    g_cpu.defaultPort[p] = kDefaultPlane[p] < 0 ? nullptr : base + size_t(kDefaultPlane[p]) * a;
    g_cpu.port[p] = g_cpu.defaultPort[p];
  }
  uint8_t* tables = base + size_t(kPlanes) * a;
  g_cpu.lnTable = reinterpret_cast<int32_t*>(tables + kLnTableOffset);
  g_cpu.expTable = reinterpret_cast<uint32_t*>(tables + kExpTableOffset);
  g_cpu.tapCols = reinterpret_cast<int32_t*>(tables + kTapColOffset);
  g_cpu.tapRows = reinterpret_cast<int32_t*>(tables + kTapRowOffset);
  g_cpu.gridRecip = reinterpret_cast<int32_t*>(tables + kGridRecipOffset);
  g_cpu.upRecip = reinterpret_cast<int32_t*>(tables + kUpRecipOffset);
  g_cpu.gridRangeW = reinterpret_cast<int16_t*>(tables + kGridRangeOffset);
  g_cpu.upRangeW = reinterpret_cast<int16_t*>(tables + kUpRangeOffset);
  g_cpu.toneLut = reinterpret_cast<uint16_t*>(tables + kToneLutOffset);
  return HDR_OK;
}

int32_t setMergeInputImg(const void* image, int32_t slot) {
  g_cpu.input[slot] = image;
  return HDR_OK;
}

int32_t setOutputPort(void* buffer, int32_t port) {
  g_cpu.port[port] = buffer ? buffer : g_cpu.defaultPort[port];
  return HDR_OK;
}

int32_t setRealHDRImg(void* buffer) { return setOutputPort(buffer, HDR_OUTPUT_REALHDR); }

int32_t hostRegisterMapped(void*, uint32_t, int32_t) { return HDR_ERR_UNSUPPORTED; }
int32_t hostUnregisterMapped(int32_t) { return HDR_ERR_UNSUPPORTED; }

int32_t diagnosis(int32_t code, void* out) {
  if (code != HDR_DIAG_STATE) return HDR_ERR_UNSUPPORTED;
  std::memcpy(out, &g_cpu, sizeof g_cpu);
  return HDR_OK;
}

}  // namespace
}  // namespace cpu

const HDR_FunctionTable HDR_CpuFunctionTable = {
    cpu::init,
    cpu::term,
    cpu::getWorkBuffSize,
    cpu::setWorkBuff,
    cpu::setMergeInputImg,
    cpu::setRealHDRImg,
    cpu::setOutputPort,
    cpu::hostRegisterMapped,
    cpu::hostUnregisterMapped,
    cpu::setMergeParams,
    cpu::addFirst,
    cpu::addNext,
    cpu::postScaling,
    cpu::merge,
    cpu::setCompressParams,
    cpu::RGBtoYCC,
    cpu::convertLog,
    cpu::separateTexture,
    cpu::compress1,
    cpu::getBaseMaxMinMean,
    cpu::enhanceTexture,
    cpu::getBtMaxMinMean,
    cpu::calcScalingParams,
    cpu::levelScaling,
    cpu::composition,
    cpu::ccCorrectionByY,
    cpu::YCCtoRGB,
    cpu::gammaCorrect,
    cpu::saturationCorrect,
    cpu::compress2,
    cpu::diagnosis,
};

}  // namespace qeldune
