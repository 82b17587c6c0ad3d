// Simulated board: the capture loop and the content of its frames.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "boardlayer/TestPattern.h"
#include "color_format.h"
#include "platform/message_queue.h"

using namespace std::chrono_literals;

namespace {

uint64_t tickMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

int sourceKind(const std::string& text, std::string& path) {
  if (text == "0") return 0;
  if (text == "1") return 1;
  if (text == "2") return 2;
  path = text;
  return 3;
}

}  // namespace

std::mutex& CCameraBoardQZSimulator::LiveFrameLock() {
  static std::mutex section;
  return section;
}

void CCameraBoardQZSimulator::CapturePass(CTestPattern& pattern, CImageInfo& info, std::vector<uint8_t>& scratch) {
  UpdateSimulatedValues();
  std::this_thread::sleep_for(15ms);
  // Taken before the pending count, so an abort in between ends this production.
  m_passAbortCount = m_abortCount.load();
  // A silent head sends no frame: the frame asked for stays owed.
  if (m_lPendingFrames.load() > 0 && !m_silent) {
    m_lPendingFrames.fetch_sub(1);
    // Silent=2: the head falls silent with this frame, before its transfer is acknowledged.
    if (m_silentAfterFrame) m_silent = true;
    if (m_nCaptureKind == 0)
      ProduceLive(pattern, info, scratch);
    else
      ProduceStill(pattern, info, scratch);
  }
  PollSettings();
  UpdateStep();
}

void CCameraBoardQZSimulator::UpdateSimulatedValues() {
  const double t = static_cast<double>(tickMilliseconds());
  auto low = [](double v) { return static_cast<uint8_t>(static_cast<int>(v) & 0xFF); };
  SetRegister(0x0303, {low(64 * std::sin(t / 3000)), low(64 * std::sin(t / 2000)), low(64 * std::sin(t / 1000))});
  SetRegister(0x0203, {low(256 * std::sin(t / 1000)), low(256 * std::sin(t / 2000)), low(256 * std::sin(t / 3000))});
  const int A = RegisterByte(0x0104, 0);
  const int level = static_cast<int>(A / 0.2 * std::sin(t / 3000));
  const double numerator = RegisterByte(0x0108, 3) << 8 | RegisterByte(0x0108, 2);
  const double denominator = RegisterByte(0x0108, 1) << 8 | RegisterByte(0x0108, 0);
  const double E = denominator != 0 ? numerator / denominator : 0;
  int value = level;
  if (m_exposureRange == 1) {
    value = E > 0.02 ? 200 : (E < 0.02 ? 10 : level);
  } else if (m_exposureRange == 2) {
    value = E > 3 ? 200 : (E <= 1.0 / 44000 ? 10 : level);
  }
  const auto v = static_cast<uint8_t>(value & 0xFF);
  SetRegisterByte(0x0105, 0, v);
  SetRegisterByte(0x0105, 1, v);
  SetRegisterByte(0x0105, 2, v);
}

void CCameraBoardQZSimulator::PollSilence() {
  const int silent = SettingInt("Silent", 0);
  m_silentAfterFrame = silent == 2;
  if (silent != 2) m_silent = silent != 0;
}

void CCameraBoardQZSimulator::PollSettings() {
  PollSilence();
  const std::string trigger = Setting("ExternalTrigger", "0");
  if (startsWith(trigger, "1")) {
    // Taken before it is told: a trigger set again once the first is seen is not cleared with it.
    WriteSetting("ExternalTrigger", "0");
    if (m_nModelIndex != 2 && m_nModelIndex != 3) {
      SendWord(0x0200);
    } else if (!(RegisterByte(0x0F0C, 0) & 1)) {
      SetRegisterByte(0x0F0C, 0, RegisterByte(0x0F0C, 0) | 1);
      SendWord(0x0200, m_nModelIndex == 3);
    }
  }
  const std::string hold = Setting("HoldError", "0");
  if (!startsWith(hold, "0")) {
    const int value = std::atoi(hold.c_str());
    SetRegister(0x0001, {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8 & 0xFF)});
    switch (value) {
      case 0:
        SetRegisterByte(0x0000, 0, 0xEB);
        SetRegisterByte(0x0000, 1, 0);
        break;
      case 33: SetRegisterByte(0x0000, 0, RegisterByte(0x0000, 0) & 0xFE); break;
      case 78:
      case 82: SetRegisterByte(0x0000, 0, RegisterByte(0x0000, 0) & 0xBF); break;
      case 83: SetRegisterByte(0x0000, 0, RegisterByte(0x0000, 0) & 0x7F); break;
      case 86:
      case 87: SetRegisterByte(0x0000, 1, RegisterByte(0x0000, 1) | 2); break;
      default: SetRegisterByte(0x0000, 0, RegisterByte(0x0000, 0) | 0x0C); break;
    }
  }
  m_liveKind = sourceKind(Setting("LiveImage", "0"), m_livePath);
  m_stillKind = sourceKind(Setting("StillImage", "2"), m_stillPath);
  m_stillBayerKind = sourceKind(Setting("StillImage_Bayer", "2"), m_stillBayerPath);
  const std::string range = Setting("ExposureRange", "Narrow");
  m_exposureRange = strncasecmp(range.c_str(), "Narrow", 6) == 0 ? 1 : strncasecmp(range.c_str(), "Wide", 4) == 0 ? 2 : 0;
  ApplyRegisterSettings(false);
  ReadFrameSettings();
}

void CCameraBoardQZSimulator::ApplyRegisterSettings(bool force) {
  // Written when the setting changes only: a value put into the register meanwhile stays.
  const std::string temperature = Setting("CCDTemperature", "5");
  if (force || temperature != m_appliedTemperature) {
    m_appliedTemperature = temperature;
    SetRegisterByte(DetectRegID(0x0800), 1, static_cast<uint8_t>(std::atoi(temperature.c_str())));
  }
  const std::string ob = Setting("OB", "0");
  if (force || ob != m_appliedOb) {
    m_appliedOb = ob;
    SetRegisterByte(DetectRegID(0x0509), 0, static_cast<uint8_t>(std::atoi(ob.c_str())));
  }
}

void CCameraBoardQZSimulator::ReadFrameSettings() {
  m_effect = startsWith(Setting("Effect", "1"), "1");
  m_noise = !startsWith(Setting("Noise", "1"), "0");
  m_focusTest = SettingInt("FocusTest", 0);
  m_focusValue = SettingInt("FocusValue", 0);
  m_mosaic = SettingInt("MosaicFilterSize", 0);
}

// ---- sizes ---------------------------------------------------------------------------

bool CCameraBoardQZSimulator::LiveSize(int& w, int& h) {
  const int index = m_nModelIndex;
  if (index <= 3) {
    if (RegisterByte(0x0600, 0) == 1) {
      w = 1360;
      h = (index == 1 || index == 3 || (index == 2 && RegisterByte(0x0602, 0) != 0)) ? 1024 : 512;
    } else {
      const int r = RegisterByte(0x0601, 0);
      w = r == 2 ? 340 : r == 3 ? 170 : 680;
      h = r == 2 ? 256 : r == 3 ? 128 : 512;
    }
  } else if (index <= 5) {
    const int r = RegisterByte(0x0601, 0);
    if (r == 1) {
      w = index == 4 ? 800 : 680;
      h = index == 4 ? 600 : 512;
    } else if (r == 2) {
      w = 340;
      h = 250;
    } else {
      w = index == 4 ? 1600 : 1360;
      const int rows = RegisterU16(0x0608, 2);
      h = rows ? rows : (w == 1600 ? 1200 : 1024);
    }
  } else {
    const int r = RegisterByte(0x2601, 0);
    if (r == 1) {
      w = 680;
      h = 512;
    } else if (r == 2) {
      w = 340;
      h = 250;
    } else {
      w = 1360;
      const int rows = RegisterU16(0x2608, 2);
      h = rows ? rows : 1024;
    }
  }
  return w > 0 && h > 0;
}

bool CCameraBoardQZSimulator::StillSize(int& w, int& h) {
  const int index = m_nModelIndex;
  const uint16_t base = index == 6 ? 0x2000 : 0;
  const int F = RegisterByte(0x0F01, 0), B = RegisterByte(base + 0x0701, 0), C = RegisterByte(base + 0x0702, 0);
  const int T = RegisterByte(0x0700, 0), U = RegisterByte(0x0703, 0);
  auto set = [&](int a, int b) {
    w = a;
    h = b;
  };
  auto byB = [&] {
    if (B <= 1)
      set(680, 512);
    else if (B == 2)
      set(340, 256);
  };
  if (index <= 3 && F == 1) {
    set(1434, 525);
  } else if (index <= 3 && F == 2) {
    set(1434, 630);
  } else if (index == 1) {
    const int sizes[4][2] = {{170, 128}, {340, 256}, {680, 512}, {1360, 1024}};
    if (T <= 3) set(sizes[T][0], sizes[T][1]);
  } else if (index == 0 || (index == 2 && C != 1 && C != 5)) {
    if (T == 0) byB(); else if (T == 1) set(1360, 512); else if (T == 2) set(680, 1536); else if (T == 3) set(1360, 768);
  } else if (index == 2) {
    if (T == 0) byB(); else if (T == 1) set(1360, 1024); else if (T == 2) set(680, 1536); else if (T == 3) set(1360, U ? 1536 : 3072);
  } else if (index == 3 && (C == 1 || C == 5)) {
    if (T == 0) byB(); else if (T == 1) set(1360, 1024); else if (T == 2) set(690, 1548); else if (T == 3) set(1380, U ? 1548 : 3096);
  } else if (index == 3) {
    if (T == 0) byB(); else if (T == 1) set(1360, 512); else if (T == 2) set(690, 1548); else if (T == 3) set(1380, 774);
  } else if (index == 4 && m_bStillVariant) {
    const int r = RegisterByte(0x070C, 0);
    if (r == 1) set(1600, 1200); else if (r <= 5) set(4800, 3600);
  } else if (index == 4) {
    if (C == 6 || C == 7) {
      if (B == 0) set(1688, 1248); else if (B == 1) set(844, 624);
    } else {
      if (B == 0) set(1600, 1200); else if (B == 1) set(800, 600);
    }
  } else {
    if (C == 6 || C == 7) {
      if (B == 0) set(1434, 1050); else if (B == 1) set(718, 525); else if (B == 2) set(360, 263);
    } else {
      if (B == 0) set(1360, 1024); else if (B == 1) set(680, 512); else if (B == 2) set(340, 256);
    }
  }
  return w > 0 && h > 0;
}

int CCameraBoardQZSimulator::StillTransfers() {
  const int index = m_nModelIndex;
  if (index == 6) return 1;
  const int F = RegisterByte(0x0F01, 0), T = RegisterByte(0x0700, 0), C = RegisterByte(0x0702, 0);
  if (F == 1) return 2;
  if (F == 2) return 15;
  if (index == 1 || index == 4 || index == 5) return 1;
  if ((index == 2 || index == 3) && (C == 1 || C == 5)) {
    if (RegisterByte(0x0703, 0) != 0) return T == 2 ? 3 : T == 3 ? 6 : 1;
    return (T == 2 || T == 3) ? 3 : 1;
  }
  return T == 1 ? 2 : T == 2 ? 3 : T == 3 ? 12 : 1;
}

// ---- content ---------------------------------------------------------------------------

void CCameraBoardQZSimulator::DrawSource(CTestPattern& pattern, int kind, const std::string& path, bool bayer,
                                         uint8_t* buffer, int width, int height, int parts, int part, bool advance) {
  if (kind == 3) {
    const double x = std::fmod(RegisterU16(0x0605, 0) / 1360.0, 1.0);
    const double y = std::fmod(RegisterU16(0x0605, 2) / 1024.0, 1.0);
    const double zoom = RegisterByte(0x0606, 0) == 1 ? 2 : 1;
    if (bayer)
      pattern.ReadBayerFileFrame(path.c_str(), buffer, width, height, x >= 1 ? 0 : x, y >= 1 ? 0 : y, zoom, parts, part);
    else
      pattern.ReadFileFrame(path.c_str(), buffer, width, height, x >= 1 ? 0 : x, y >= 1 ? 0 : y, zoom, parts, part);
  } else if (bayer) {
    pattern.DrawBayerPattern(kind, buffer, width, height);
  } else {
    pattern.DrawPatternHeld(kind, buffer, width, height, advance ? 1 : 0);
  }
}

void CCameraBoardQZSimulator::ApplyFrameEffects(CTestPattern& pattern, uint8_t* image, int width, int height) {
  const int index = m_nModelIndex;
  const bool monochrome = index == 1 || index == 6;
  const int mode = (index == 1 || index == 6) ? 0 : RegisterByte(0x0602, 0);
  int base = 0, noise = 0, sharpness = 0;
  const int r100 = RegisterByte(DetectRegID(0x0100), 0);
  if (index == 0 || index == 2 || index == 3) {
    base = r100 == 1 ? 20 : r100 == 2 ? 40 : r100 == 3 ? 80 : r100 == 4 ? 160 : 0;
  } else if (index == 4 || index == 5) {
    base = r100 == 2 ? 20 : r100 == 3 ? 40 : r100 == 4 ? 80 : 0;
  } else {
    base = (r100 >= 1 && r100 <= 6) ? 5 * r100 : 0;
    const int sensitivity = RegisterByte(DetectRegID(0x0505), 0);
    base += sensitivity == 1 ? 100 : sensitivity == 2 ? 200 : 0;
    if (!m_noise) {
      noise = 0;
    } else if (RegisterByte(DetectRegID(0x0502), 0) != 1) {
      noise = 5;
    } else {
      const int level = RegisterByte(DetectRegID(0x0506), 0);
      noise = (level == 1 || level == 2) ? 0 : 2;
    }
  }
  int brightness = std::min(base + RegisterByte(DetectRegID(0x0509), 0) / 16, 255);
  if (IsTorvikDremin()) brightness += (m_cif3Counter - 1) * 10;
  const int r502 = RegisterByte(index == 6 ? 0x2502 : 0x0502, 0);
  if (index == 1) {
    sharpness = r502 == 0 ? 0 : r502 == 2 ? -1 : r502 == 3 ? 1 : r502 == 4 ? 2 : r502 == 5 ? 3 : -2;
  } else if (index >= 4) {
    sharpness = r502 == 0 ? -1 : r502 == 2 ? 1 : r502 == 3 ? 2 : 0;
  } else {
    sharpness = r502 == 0 ? -1 : r502 == 0x20 ? 1 : 0;
  }
  // Each register lists its three values for byte 2 (red), byte 1, byte 0, as the balance record does.
  CTestPattern::CBalance balance;
  const uint16_t blackReg = DetectRegID(0x0304);
  balance.black2 = RegisterByte(blackReg, 1) << 4 | RegisterByte(blackReg, 0) >> 4;
  balance.black1 = RegisterByte(blackReg, 3) << 4 | RegisterByte(blackReg, 2) >> 4;
  balance.black0 = RegisterByte(blackReg, 5) << 4 | RegisterByte(blackReg, 4) >> 4;
  if (!monochrome) {
    balance.gain2 = RegisterByte(0x0204, 1) + RegisterByte(0x0204, 0) / 128.0;
    balance.gain1 = RegisterByte(0x0204, 3) + RegisterByte(0x0204, 2) / 128.0;
    balance.gain0 = RegisterByte(0x0204, 5) + RegisterByte(0x0204, 4) / 128.0;
  }
  double w2 = 0.29, w1 = 0.58, w0 = 0.11;
  if (mode == 5) {
    const uint16_t reg = DetectRegID(0x050A);
    w2 = (RegisterByte(reg, 1) & 1) + RegisterByte(reg, 0) / 256.0;
    w1 = (RegisterByte(reg, 3) & 1) + RegisterByte(reg, 2) / 256.0;
    w0 = (RegisterByte(reg, 5) & 1) + RegisterByte(reg, 4) / 256.0;
  }
  std::vector<uint8_t> t0, t1, t2;
  {
    std::lock_guard lock(m_memoryLock);
    t0.assign(m_lut8[0].begin(), m_lut8[0].begin() + 256);
    t1.assign(m_lut8[RegisterByte(0x050B, 0) == 1 ? 4 : 1].begin(), m_lut8[RegisterByte(0x050B, 0) == 1 ? 4 : 1].begin() + 256);
    t2.assign(m_lut8[2].begin(), m_lut8[2].begin() + 256);
  }
  if (monochrome) {
    if (RegisterByte(DetectRegID(0x0F01), 0) == 0 && m_effect)
      pattern.ApplyEffects(image, width, height, mode, brightness, noise, sharpness, balance, w2, w1, w0, t0.data(),
                           t0.data(), t0.data());
  } else {
    pattern.ApplyEffects(image, width, height, mode, brightness, m_effect ? 0 : noise, sharpness, balance, w2, w1, w0,
                         t2.data(), t1.data(), t0.data());
  }
}

void CCameraBoardQZSimulator::Mosaic(uint8_t* image, int width, int height, int p) {
  const int n = m_mosaic;
  if (n < 2) return;
  const int channels = p == 4 ? 3 : 1;
  for (int by = 0; by < height; by += n) {
    for (int bx = 0; bx < width; bx += n) {
      const int ey = std::min(by + n, height), ex = std::min(bx + n, width);
      const int count = (ey - by) * (ex - bx);
      for (int c = 0; c < channels; ++c) {
        long sum = 0;
        for (int y = by; y < ey; ++y)
          for (int x = bx; x < ex; ++x) sum += image[(static_cast<size_t>(y) * width + x) * p + c];
        const auto mean = static_cast<uint8_t>(sum / count);
        for (int y = by; y < ey; ++y)
          for (int x = bx; x < ex; ++x) image[(static_cast<size_t>(y) * width + x) * p + c] = mean;
      }
    }
  }
}

size_t CCameraBoardQZSimulator::OutputFormat(uint8_t* src, uint8_t* dst, int width, int height, int p, bool live) {
  const int index = m_nModelIndex;
  const size_t pixels = static_cast<size_t>(width) * height;
  auto copyAll = [&] {
    if (src != dst) std::memmove(dst, src, pixels * p);
    return pixels * p;
  };
  auto pack30 = [&] {
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t v = static_cast<uint32_t>(src[4 * i] * 4) | static_cast<uint32_t>(src[4 * i + 1] * 4) << 10 |
                         static_cast<uint32_t>(src[4 * i + 2] * 4) << 20;
      std::memcpy(dst + 4 * i, &v, 4);
    }
    return pixels * 4;
  };
  auto bytes = [&](bool two) {
    for (size_t i = 0; i < pixels; ++i) {
      if (two) {
        const uint16_t v = static_cast<uint16_t>(src[4 * i] * 4);
        std::memcpy(dst + 2 * i, &v, 2);
      } else {
        dst[i] = src[4 * i];
      }
    }
    return pixels * (two ? 2 : 1);
  };
  if (index == 0 || index == 1 || index == 6) return copyAll();
  const uint16_t typeReg = live ? 0x0602 : 0x0702;
  const uint16_t depthReg = live ? 0x0603 : 0x0703;
  const int type = RegisterByte(DetectRegID(typeReg), 0);
  const int depth = RegisterByte(depthReg, 0);
  if ((index == 4 || index == 5) && (type == 6 || type == 7) && (live || !m_bStillVariant))
    return p == 2 ? bytes(true) : pack30();
  if (type == 0 && depth == 1 && (live || index <= 3)) return pack30();
  if (type == 1 || type == 5) return bytes(depth != 0);
  if (live && type == 4 && index >= 2 && index <= 5) {
    boardlayer::rgb32ToYuv422Signed(src, width, height, src);
    if (src != dst) std::memmove(dst, src, pixels * 2);
    return pixels * 2;
  }
  return copyAll();
}

bool CCameraBoardQZSimulator::TakeArmedRead() {
  // The camera starts its stream with the first transfer already armed; a
  // frame with no read armed for it (the host still copies the last one into
  // its buffer) has nowhere to go and is lost, without a message.
  return m_bReadArmed.exchange(false);
}

uint8_t* CCameraBoardQZSimulator::FrameTarget(size_t bytes) {
  // A frame that does not fit the buffer the caller gave is not written.
  const size_t given = m_frameBufferBytes.load();
  if (given != 0 && bytes > given) {
    Log("frame of %zu bytes does not fit the buffer of %zu bytes", bytes, given);
    return nullptr;
  }
  return m_pFrameBuffer.load();
}

int CCameraBoardQZSimulator::TransferLines(int width, int height, int pixelBytes) const {
  // The colour heads' quarter image has 250 lines, the transfer the camera
  // prepares for it 256: the head's lines fill the top of that transfer, so
  // the frame has the size the camera reads. Any other transfer is left to
  // tell a frame of another size from its own.
  constexpr int kQuarterLines = 250, kQuarterTransferLines = 256;
  if (height != kQuarterLines || m_scanPacketBytes != FrameBytes(width, kQuarterTransferLines, pixelBytes))
    return height;
  return kQuarterTransferLines;
}

size_t CCameraBoardQZSimulator::FrameBytes(int width, int height, int pixelBytes) const {
  const int index = m_nModelIndex;
  const size_t pixels = static_cast<size_t>(width) * height * pixelBytes;
  if (index == 3) return 4096 + pixels + 4096;
  if (index >= 4) return 4096 + pixels + 8192;
  return pixels;
}

void CCameraBoardQZSimulator::FillImageInfo(CImageInfo& writer, uint8_t* frame, int width, int height, bool live,
                                            int partNumber, int partCount) {
  const int index = m_nModelIndex;
  m_imageNumber = m_imageNumber >= 0x80000 ? 0 : m_imageNumber + 1;
  // The records are packed: values go in through memcpy, never through references.
  auto four = [&](uint16_t reg, void* out, size_t width) {
    const uint8_t b[4] = {RegisterByte(reg, 0), RegisterByte(reg, 1), RegisterByte(reg, 1), RegisterByte(reg, 2)};
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t v = b[i];
      std::memcpy(static_cast<uint8_t*>(out) + i * width, &v, width);  // little-endian host
    }
  };
  auto area = [&](uint16_t reg, void* out) {
    uint16_t values[4];
    for (int i = 0; i < 4; ++i)
      values[i] = static_cast<uint16_t>(RegisterByte(reg, 2 * i) << 8 | RegisterByte(reg, 2 * i + 1));
    std::memcpy(out, values, sizeof values);
  };
  // The largest byte of the focus register, scaled to 32 bits.
  auto largestFocusByte = [&](uint16_t reg) -> uint64_t {
    const uint8_t largest = std::max({RegisterByte(reg, 0), RegisterByte(reg, 1), RegisterByte(reg, 2)});
    return largest * 4294967295ull / 255;
  };
  bool changed = false;
  if (live) {
    const uint8_t r601 = RegisterByte(0x0601, 0), r602 = RegisterByte(0x0602, 0), r604 = RegisterByte(0x0604, 0);
    changed = m_haveLastLive && (r601 != m_last601 || r602 != m_last602 || r604 != m_last604 ||
                                 width != m_lastWidth || height != m_lastHeight);
    m_haveLastLive = true;
    m_last601 = r601;
    m_last602 = r602;
    m_last604 = r604;
    m_lastWidth = width;
    m_lastHeight = height;
  }
  const uint16_t exposure = DetectRegID(0x0108);
  if (index == 3) {
    CAM_IMAGE_INFO info{};
    info.startTag = 0x44414548;
    info.headerSize = 4096;
    info.version = 0x31;
    info.width = static_cast<uint16_t>(width);
    info.height = static_cast<uint16_t>(height);
    info.liveFlag = live ? 1 : 0;
    info.stillFlag = live ? 0 : 1;
    const uint16_t base = live ? 0x0600 : 0x0700;
    info.reg601 = RegisterByte(base + 1, 0);
    info.pixelType = RegisterByte(base + 2, 0);
    info.depthFlag = RegisterByte(base + 3, 0);
    info.reg604 = RegisterByte(base + 4, 0);
    info.reg0F02Bit6 = (RegisterByte(0x0F02, 0) >> 6) & 1;
    info.reg050B = RegisterByte(0x050B, 0);
    info.exposureNumerator = static_cast<uint16_t>(RegisterByte(exposure, 2) << 8 | RegisterByte(exposure, 3));
    info.exposureDenominator = static_cast<uint16_t>(RegisterByte(exposure, 0) << 8 | RegisterByte(exposure, 1));
    info.endTag = 0x544F4F46;
    info.trailerSize = 4096;
    info.imageNumber = m_imageNumber;
    if (live) {
      four(0x0105, info.exposureLevel, 4);
      four(0x0203, info.white, 4);
      four(0x0303, info.black, 4);
      area(0x0102, info.area0102);
      area(0x0201, info.area0201);
      area(0x0401, info.area0401);
      area(0x0301, info.area0301);
      info.largestByte = static_cast<uint32_t>(largestFocusByte(0x0402));
      info.changed = changed ? 1 : 0;
    } else {
      info.partNumber = static_cast<uint8_t>(partNumber);
      info.partCount = static_cast<uint8_t>(partCount);
    }
    writer.WriteImageInfo(frame, info);
    return;
  }
  auto info = std::make_unique<CAM_IMAGE_INFO_V2>();
  *info = {};
  info->width = static_cast<uint16_t>(width);
  info->height = static_cast<uint16_t>(height);
  const uint16_t base = live ? 0x0600 : 0x0700;
  info->pixelType = RegisterByte(DetectRegID(base + 2), 0);
  info->depthFlag = RegisterByte(DetectRegID(base + 3), 0);
  info->liveFlag = live ? 1 : 0;
  info->startTag = 0x44414548;
  info->headerSize = 4096;
  info->version = 0x31;
  info->word1 = info->word2 = 1;
  info->dword1 = info->dword2 = 1;
  const size_t slot = static_cast<size_t>(std::max(m_cif3Counter.load() - 1, 0)) * 4;
  info->exposureNumerator = static_cast<uint16_t>(RegisterByte(exposure, slot + 2) << 8 | RegisterByte(exposure, slot + 3));
  info->exposureDenominator = static_cast<uint16_t>(RegisterByte(exposure, slot) << 8 | RegisterByte(exposure, slot + 1));
  info->frameCounter = static_cast<uint8_t>(m_cif3Counter.load());
  info->endTag = 0x544F4F46;
  info->trailerSize = 8192;
  if (live) {
    four(DetectRegID(0x0105), info->exposureLevel, 8);
    four(DetectRegID(0x0203), info->white, 8);
    four(DetectRegID(0x0303), info->black, 8);
    area(DetectRegID(0x0102), info->area0102);
    area(DetectRegID(0x0201), info->area0201);
    area(DetectRegID(0x0401), info->area0401);
    area(DetectRegID(0x0301), info->area0301);
    info->largestByte = largestFocusByte(DetectRegID(0x0402));
    info->changed = changed ? 1 : 0;
  }
  writer.WriteImageInfoV2(frame, *info);
}

void CCameraBoardQZSimulator::FocusValue(const uint8_t* image, int width, int height, int p) {
  if (m_nModelIndex > 3) return;
  int value = 0;
  if (m_focusTest) {
    value = m_focusValue;
  } else {
    const int divisor = std::max(1360 / std::max(width, 1), 1);
    const int ax = RegisterU16(0x0401, 0) / divisor, ay = RegisterU16(0x0401, 2) / divisor;
    const int aw = RegisterU16(0x0401, 4) / divisor, ah = RegisterU16(0x0401, 6) / divisor;
    if (aw >= 4 && ah >= 4) {
      long totals[3] = {0, 0, 0};
      const long stride = static_cast<long>(width) * p;
      const long size = stride * height;
      auto at = [&](long i) -> int { return i >= 0 && i < size ? image[i] : 0; };
      // With four-byte pixels every neighbour of the inner area lies inside the
      // frame; the bytes are summed in runs of 16 (four pixels), byte 3 unused.
      auto edge = [stride](const uint8_t* q) -> uint32_t {
        const int v = q[0];
        return static_cast<uint32_t>(std::abs(v - q[-4]) + std::abs(v - q[4]) + std::abs(v - q[-stride]) +
                                     std::abs(v - q[stride])) >> 2;
      };
      for (int y = ay + 1; p == 4 && y < ay + ah - 1 && y < height - 1; ++y) {
        const uint8_t* row = image + static_cast<long>(y) * stride;
        const long k0 = static_cast<long>(ax + 1) * 4, k1 = static_cast<long>(std::min(ax + aw - 1, width - 1)) * 4;
        uint32_t lanes[16] = {};
        long k = k0;
        for (; k + 16 <= k1; k += 16)
          for (int q = 0; q < 16; ++q) lanes[q] += edge(row + k + q);
        for (; k < k1; ++k) lanes[(k - k0) & 15] += edge(row + k);
        for (int q = 0; q < 16; ++q)
          if ((q & 3) != 3) totals[q & 3] += lanes[q];
      }
      for (int y = ay + 1; p != 4 && y < ay + ah - 1 && y < height - 1; ++y) {
        for (int x = ax + 1; x < ax + aw - 1 && x < width - 1; ++x) {
          const long first = (static_cast<long>(y) * width + x) * p + 1 - 1;
          for (int b = 0; b < 3; ++b) {
            const long i = first + b;
            const int v = at(i);
            totals[b] += (std::abs(v - at(i - p)) + std::abs(v - at(i + p)) + std::abs(v - at(i - stride)) +
                          std::abs(v - at(i + stride))) / 4;
          }
        }
      }
      const long largest = std::max({totals[0], totals[1], totals[2]});
      value = static_cast<int>(largest / (static_cast<long>(aw - 2) * (ah - 2)));
    }
  }
  for (int b = 0; b < 3; ++b) SetRegisterByte(0x0402, static_cast<size_t>(b), static_cast<uint8_t>(value));
}

void CCameraBoardQZSimulator::FrameMarker(uint8_t* image, int width, int height, int p) {
  const int index = m_nModelIndex;
  if (index < 1 || index > 3 || (RegisterByte(0x0F08, 0) & 3) != 2) return;
  if (width != 170 && width != 340 && width != 680 && width != 1360) return;
  const bool index2Wide = index == 2 && width == 1360 && RegisterByte(0x0702, 0) == 0;
  if (index2Wide && p == 4 && image[3] != 128) return;
  const int s = width / 170;
  const int adjust = index2Wide ? 512 : 0;
  const int y0 = 95 * s - adjust;
  auto paint = [&](int x0, int yTop, int w, int h, uint8_t value) {
    for (int y = std::max(yTop, 0); y < yTop + h && y < height; ++y)
      for (int x = std::max(x0, 0); x < x0 + w && x < width; ++x) {
        uint8_t* px = image + (static_cast<size_t>(y) * width + x) * p;
        if (p == 4) {
          px[0] = px[1] = px[2] = value;
          px[3] = 0;
        } else {
          px[0] = value;
        }
      }
  };
  paint(15 * s, y0, 5 * 8 * s, 6 * s, 0);
  const uint32_t counter = m_frameMarker.load() & 0x7FFFF;
  for (int k = 0; k < 19; ++k) {
    const bool set = counter >> (18 - k) & 1;
    paint(17 * s + 2 * s * k, 97 * s - adjust, 2 * s, 2 * s, set ? 255 : 0);
  }
  for (int k = 0; k < 4; ++k) paint(23 * s - 1 + 8 * s * k, y0, 1, 6 * s, 255);
  m_frameMarker.fetch_add(1);
}

void CCameraBoardQZSimulator::MonoImageArea(int binning, uint16_t area[4]) {
  // Where the head's geometry block puts the full image for the binning.
  const size_t b = static_cast<size_t>(binning >= 0 && binning <= 2 ? binning : 0);
  area[0] = area[1] = 0;
  area[2] = static_cast<uint16_t>(1360 >> b);
  area[3] = static_cast<uint16_t>(1024 >> b);
  std::lock_guard lock(m_regLock);
  const auto& geometry = m_registers[boardlayer::paramRow(167).readCode];
  const size_t at = b * 8;
  if (geometry.size() >= at + 8) std::memcpy(area, geometry.data() + at, 8);
}

void CCameraBoardQZSimulator::PlaceMonoImage(uint8_t* frame, size_t units, size_t lines, const uint8_t* image,
                                             const uint16_t area[4], size_t pixelBytes) {
  auto* samples = reinterpret_cast<uint16_t*>(frame + 4096);
  const size_t perLine = units * 2;
  std::fill(samples, samples + perLine * lines, uint16_t{0});
  const size_t x0 = area[0], y0 = area[1], width = area[2], height = area[3];
  for (size_t y = 0; y < height && y + y0 < lines; ++y)
    for (size_t x = 0; x < width && x + x0 < perLine; ++x)
      samples[(y + y0) * perLine + x + x0] = static_cast<uint16_t>(image[(y * width + x) * pixelBytes] << 6);
}

void CCameraBoardQZSimulator::StillReadoutShape(int binning, size_t& units, size_t& lines) {
  // The 16-bit still transfers per binning: the image's own and the full-width
  // one of the wide raw types. The camera's prepared packet tells which.
  static constexpr size_t kShapes[3][2][2] = {
      {{717, 1050}, {717, 1050}}, {{359, 525}, {717, 525}}, {{180, 263}, {717, 263}}};
  const auto& shapes = kShapes[binning >= 0 && binning <= 2 ? binning : 0];
  const unsigned long packet = m_scanPacketBytes;
  units = shapes[0][0];
  lines = shapes[0][1];
  for (const auto& shape : shapes)
    if (4096 + shape[0] * shape[1] * 4 + 8192 == packet) {
      units = shape[0];
      lines = shape[1];
    }
}

void CCameraBoardQZSimulator::ProduceMonoReadout(CTestPattern& pattern, CImageInfo& writer,
                                                  std::vector<uint8_t>& scratch) {
  if (!TakeArmedRead()) return;
  int width = 0, height = 0;
  const unsigned long packet = m_scanPacketBytes;
  const int binning = RegisterByte(0x2601, 0);
  const size_t units = binning == 1 ? 359 : binning == 2 ? 180 : 717;
  const size_t row = units * 4;
  uint8_t* frame = packet > 4096 + 8192 + row ? FrameTarget(packet) : nullptr;
  if (!LiveSize(width, height) || !frame) {
    HookCallback(MM_READDATA_COMPLETE, 0, 0);
    return;
  }
  // As many lines as the camera's transfer holds; the image lies where the
  // head's geometry block says.
  const size_t lines = (packet - 4096 - 8192) / row;
  const size_t pixelBytes = static_cast<size_t>(pattern.PixelBytes());
  scratch.assign(static_cast<size_t>(width) * height * pixelBytes, 0);
  ReadFrameSettings();
  DrawSource(pattern, m_liveKind, m_livePath, false, scratch.data(), width, height, 1, 0, true);
  uint16_t area[4];
  MonoImageArea(binning, area);
  area[2] = static_cast<uint16_t>(width);
  area[3] = static_cast<uint16_t>(height);
  PlaceMonoImage(frame, units, lines, scratch.data(), area, pixelBytes);
  FillImageInfo(writer, frame, static_cast<int>(units), static_cast<int>(lines), true, 0, 0);
  HookCallback(MM_READDATA_COMPLETE, 0, 0);
}

bool CCameraBoardQZSimulator::ProduceMonoStill(CTestPattern& pattern, CImageInfo& writer,
                                               std::vector<uint8_t>& scratch) {
  // Every still of the monochrome sensor is its 16-bit read-out.
  const int binning = RegisterByte(0x2701, 0);
  size_t units = 0, lines = 0;
  StillReadoutShape(binning, units, lines);
  uint8_t* frame = FrameTarget(4096 + units * lines * 4 + 8192);
  if (!frame) return false;
  uint16_t area[4];
  MonoImageArea(binning, area);
  const size_t pixelBytes = static_cast<size_t>(pattern.PixelBytes());
  scratch.assign(static_cast<size_t>(area[2]) * area[3] * pixelBytes, 0);
  ReadFrameSettings();
  DrawSource(pattern, m_stillKind, m_stillPath, false, scratch.data(), area[2], area[3], 1, 0, true);
  PlaceMonoImage(frame, units, lines, scratch.data(), area, pixelBytes);
  FillImageInfo(writer, frame, static_cast<int>(units), static_cast<int>(lines), false, 1, 1);
  return true;
}

void CCameraBoardQZSimulator::ProduceLive(CTestPattern& pattern, CImageInfo& writer, std::vector<uint8_t>& scratch) {
  WaitLVExposureTime(1);
  std::lock_guard section(LiveFrameLock());
  if (m_nModelIndex == 6) return ProduceMonoReadout(pattern, writer, scratch);
  if (!TakeArmedRead()) return;
  int width = 0, height = 0;
  if (!LiveSize(width, height)) return;
  const int index = m_nModelIndex;
  const int p = (index == 1 || index == 6) ? 1 : 4;
  const size_t header = index >= 3 ? 4096 : 0;
  const int lines = IsTorvikDremin() ? TransferLines(width, height, p) : height;
  uint8_t* frame = FrameTarget(FrameBytes(width, lines, p));
  if (!frame) {
    HookCallback(MM_READDATA_COMPLETE, 0, 0);  // the frame is lost, not the scan
    return;
  }
  ReadFrameSettings();
  const size_t pixels = static_cast<size_t>(width) * height * p;
  // The frame is produced in the frame buffer and converted there, except
  // the QZ620's full-height frame, which is produced aside and converted into it.
  const bool lineStep2 = index == 2 && RegisterByte(0x0600, 0) == 1 && RegisterByte(0x0602, 0) == 0;
  const bool aside = index == 2 && RegisterByte(0x0600, 0) == 1 && !lineStep2;
  uint8_t* image = frame + header;
  if (aside) {
    scratch.resize(pixels);
    image = scratch.data();
  }
  const bool lastOfCycle = m_cif3Counter.load() == RegisterByte(DetectRegID(0x010B), 0);
  if (m_liveKind == 3 && index != 0 && index != 1 && index != 6) std::fill(image, image + pixels, uint8_t{0});
  if (m_liveKind == 3 && IsTorvikDremin()) {
    // The whole file frame, then the window of rows the camera reads out.
    const int full = width == 1600 ? 1200 : width == 800 ? 600 : width == 1360 ? 1024 : 512;
    std::vector<uint8_t> whole(static_cast<size_t>(width) * full * p, 0);
    pattern.ReadFileFrame(m_livePath.c_str(), whole.data(), width, full, 0, 0, 1, 1, 0);
    const size_t row = static_cast<size_t>(width) * p;
    const int first = RegisterU16(0x0608, 0);
    for (int y = 0; y < height; ++y)
      std::memcpy(image + y * row, first + y < full ? whole.data() + (first + y) * row : whole.data(), row);
  } else if (m_liveKind == 3) {
    // Every second line pair comes from the other half of the picture on alternate frames.
    const bool lineStep2 = RegisterByte(0x0600, 0) == 1 && (index == 0 || (index == 2 && RegisterByte(0x0602, 0) == 0));
    m_fileToggle = !m_fileToggle;
    const double x = RegisterU16(0x0605, 0) / 1360.0, y = RegisterU16(0x0605, 2) / 1024.0;
    pattern.ReadFileFrame(m_livePath.c_str(), image, width, height, x >= 1 ? 0 : x, y >= 1 ? 0 : y,
                          RegisterByte(0x0606, 0) == 1 ? 2 : 1, lineStep2 ? 2 : 1, lineStep2 && m_fileToggle ? 1 : 0);
  } else {
    DrawSource(pattern, m_liveKind, m_livePath, false, image, width, height, 1, 0,
               IsTorvikDremin() ? lastOfCycle : true);
  }
  ApplyFrameEffects(pattern, image, width, height);
  if (lineStep2) {
    // Every second frame is marked in byte 3 before the frame marker looks for it.
    m_liveToggle = !m_liveToggle;
    if (m_liveToggle)
      for (size_t i = 3; i < pixels; i += 4) image[i] = 128;
  }
  FrameMarker(image, width, height, p);
  Mosaic(image, width, height, p);
  FocusValue(image, width, height, p);
  const size_t written = OutputFormat(image, frame + header, width, height, p, true);
  int sent = height;
  if (lines > height && written == pixels) {
    // The lines of the transfer below the head's image are black.
    std::fill(frame + header + pixels, frame + header + static_cast<size_t>(width) * lines * p, uint8_t{0});
    sent = lines;
  }
  if (index == 3 || IsTorvikDremin()) FillImageInfo(writer, frame, width, sent, true, 0, 0);
  if (IsTorvikDremin()) {
    const int cycle = std::max<int>(RegisterByte(DetectRegID(0x010B), 0), 1);
    m_cif3Counter = m_cif3Counter.load() >= cycle ? 1 : m_cif3Counter.load() + 1;
  }
  HookCallback(MM_READDATA_COMPLETE, 0, 0);
}

void CCameraBoardQZSimulator::WaitStillGo() {
  while (!m_bStillGo && !m_bStopCapture && !Aborted()) std::this_thread::sleep_for(1ms);
}

bool CCameraBoardQZSimulator::WaitPartTransfer() {
  // Ends with the driver's acknowledge, an abort, or the board's exit. A head
  // waiting for the acknowledge may fall silent too (a random trigger's frame
  // waits for the next one as long as the application likes).
  for (int waited = 0; !m_bPartAck && !m_bStopCapture && !Aborted(); ++waited) {
    std::this_thread::sleep_for(1ms);
    if (waited % 20 == 19) PollSilence();
  }
  m_bPartAck = 0;
  return !Aborted() && !m_bStopCapture;
}

void CCameraBoardQZSimulator::ProduceStill(CTestPattern& pattern, CImageInfo& writer, std::vector<uint8_t>& scratch) {
  const int index = m_nModelIndex;
  const int p = (index == 1 || index == 6) ? 1 : 4;
  const size_t header = index >= 3 ? 4096 : 0;
  if ((index == 2 || index == 3) && !(RegisterByte(0x0F0C, 0) & 0x44)) {
    const uint16_t denominator = RegisterU16(0x0F0D, 0);
    const long delay = denominator ? static_cast<long>(RegisterU16(0x0F0D, 2) * 1000.0 / denominator) : 0;
    for (long left = (delay >= 16 && delay <= 2000) ? delay : 0; left > 0 && !Aborted() && !m_bStopCapture; left -= 15)
      std::this_thread::sleep_for(15ms);
  }
  if (RegisterByte(DetectRegID(0x0705), 0) == 1) {
    WaitSIAExposureTime(1);
    const int C = RegisterByte(0x0702, 0);
    const int n = ((index == 2 || index == 3) && (C == 1 || C == 5)) ? 1 : 2;
    for (int i = 0; i < n && !m_bStopCapture; ++i) {
      m_bPartAck = 0;
      SendWord(0x0202, index == 3);
      WaitStillGo();
      if (Aborted() || m_bStopCapture) break;
      const int w = 1360, h = 1024 / n;
      uint8_t* frame = FrameTarget(FrameBytes(w, h, p));
      if (frame) {
        scratch.resize(static_cast<size_t>(w) * h * p);
        DrawSource(pattern, m_stillKind, m_stillPath, false, scratch.data(), w, h, 1, 0, true);
        ApplyFrameEffects(pattern, scratch.data(), w, h);
        OutputFormat(scratch.data(), frame + header, w, h, p, false);
        if (index == 3) FillImageInfo(writer, frame, w, h, false, i + 1, n);
        HookCallback(MM_READDATA_COMPLETE, 0, 0);
      }
      if (!WaitPartTransfer()) break;
    }
    m_bStillGo = 0;
    // A transfer stopped during the pre-capture image ends the still: its
    // shift image is never announced, not even to the next capture.
    if (Aborted() || m_bStopCapture) return;
  }
  uint16_t word = 0x0202;
  if (index == 1) {
    if (RegisterByte(0x0506, 1) == 2) SendWord(0x0209);
  } else if (index <= 3) {
    const int T = RegisterByte(0x0700, 0);
    WaitSIAExposureTime(T == 2 ? 3 : T == 3 ? 9 : 1);
    if (T == 2 || T == 3) word = 0x0203;
  } else {
    WaitSIAExposureTime(1);
    if (m_bStillVariant) word = 0x0203;
  }
  int width = m_stillWidth, height = m_stillHeight;
  if (StillSize(width, height)) {
    m_stillWidth = width;
    m_stillHeight = height;
  }
  const int parts = StillTransfers();
  for (int i = 0; i < parts && !m_bStopCapture && !Aborted(); ++i) {
    // Only this part's own acknowledge lets the next part go.
    m_bPartAck = 0;
    const bool second = word == 0x0202 || word == 0x0203;
    if (IsTorvikDremin()) {
      SendWord(word, second);
      m_bStillGo = 1;
    } else {
      SendWord(word, index == 3 && second);
      WaitStillGo();
    }
    if (Aborted() || m_bStopCapture) break;
    if (index == 6) {
      if (!ProduceMonoStill(pattern, writer, scratch)) continue;  // nothing delivered, nothing to acknowledge
      HookCallback(MM_READDATA_COMPLETE, 0, 0);
      if (!WaitPartTransfer()) break;
      continue;
    }
    const bool bayer = IsTorvikDremin() ? (!m_bStillVariant && (RegisterByte(DetectRegID(0x0702), 0) == 6 ||
                                                               RegisterByte(DetectRegID(0x0702), 0) == 7))
                                        : RegisterByte(0x0F01, 0) != 0;
    if (bayer && index == 5) {
      // The QZ810's raw still is the 16-bit transfer the camera has just prepared.
      size_t units = 0, lines = 0;
      StillReadoutShape(RegisterByte(0x0701, 0), units, lines);
      width = static_cast<int>(units * 2);
      height = static_cast<int>(lines);
    }
    // Bayer parts are drawn with 4-byte pixels on every model; the CIF3 heads
    // send them as 16-bit samples.
    const int pixelBytes = bayer ? 4 : p;
    const int outBytes = bayer && IsTorvikDremin() ? 2 : pixelBytes;
    uint8_t* frame = FrameTarget(FrameBytes(width, height, outBytes));
    ReadFrameSettings();
    if (!frame || width <= 0 || height <= 0) continue;  // nothing delivered, nothing to acknowledge
    scratch.resize(static_cast<size_t>(width) * height * pixelBytes);
    DrawSource(pattern, bayer ? m_stillBayerKind : m_stillKind, bayer ? m_stillBayerPath : m_stillPath, bayer,
               scratch.data(), width, height, parts, i, true);
    ApplyFrameEffects(pattern, scratch.data(), width, height);
    FrameMarker(scratch.data(), width, height, pixelBytes);
    OutputFormat(scratch.data(), frame + header, width, height, outBytes, false);
    // The header's writer places the trailer by four-byte words.
    const int infoWidth = outBytes == 2 && bayer ? width / 2 : width;
    if (index == 3 || IsTorvikDremin()) FillImageInfo(writer, frame, infoWidth, height, false, i + 1, parts);
    HookCallback(MM_READDATA_COMPLETE, 0, 0);
    if (!WaitPartTransfer()) break;
  }
  m_bStillGo = 1;
}
