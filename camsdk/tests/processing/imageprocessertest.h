#pragma once
// What the image processer tests share: a model with its tables in reach, a
// rig of recording board, converters and processer, and small helpers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "controllers/coordinatesconverterqz610.h"
#include "entry/errorconverterqz.h"
#include "framegrabber/recordingboard.h"
#include "processing/imageprocessercore.h"

namespace iptest {

using fgtest::RecordingBoard;

// A model with its tables in reach and, when a path is set, its default
// table file taken from there.
template <class Model>
class Probe final : public Model {
 public:
  using Model::Model;
  void GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer, unsigned long size) const override {
    if (file.empty()) return Model::GetDefaultLUTFileName(mode, buffer, size);
    std::snprintf(buffer, size, "%s", file.c_str());
  }
  short Default(long block, long i) const { return this->m_psDefaultLUT[block * this->m_params.lHWLUTSize + i]; }
  unsigned short Table12(long i) const { return this->m_psSWLUT12[i]; }
  short DefaultDevelop(long block, long i) const { return this->m_psDevelopDefaultLUT14[block * 16384 + i]; }
  std::string file;
};

template <class Model>
struct Rig {
  RecordingBoard board;
  CCoordinatesConverterQZ610 converter;
  void* parts[3] = {&board, &converter, nullptr};
  std::unique_ptr<CErrorConverterQZ> errors;
  std::unique_ptr<Probe<Model>> ip;
  // extra: what the model's constructor takes after the parts.
  template <class... Extra>
  explicit Rig(bool withBoard, Extra... extra) {
    errors = std::make_unique<CErrorConverterQZ>(parts, nullptr);
    parts[2] = errors.get();
    if (!withBoard) parts[0] = nullptr;
    ip = std::make_unique<Probe<Model>>(parts, extra...);
  }
  Rig() : Rig(true) {}
};

inline std::pair<int, int> errorPair(CImageProcesserCore& ip) {
  tagCAM_ERROR last{}, detail{};
  ip.GetDetailError(&last, &detail);
  return {last, detail};
}

inline tagCAM_IP_LEVEL_ADJUST_EX level(int ch, int inLow, int inHigh, double gamma, int outLow, int outHigh) {
  return tagCAM_IP_LEVEL_ADJUST_EX{ch, inLow, inHigh, gamma, outLow, outHigh};
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("qz-improc-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace iptest
