#include "checkshading.h"

void CJig_CheckDataExtraction::setLayout(const Layout& layout) {
  m_lWidth = layout.width;
  m_lHeight = layout.height;
  m_lWindowWidth = 64;
  m_lWindowHeight = 64;
  for (int i = 0; i < 5; ++i) {
    m_lWindowLeft[i] = layout.left[i];
    m_lWindowTop[i] = layout.top[i];
  }
}

// Only the window rows are visited: the sums are those of a full scan of the
// frame, without reading the pixels no window holds.
void CJig_CheckDataExtraction::GetCheckData(const uint16_t* frame, int32_t* data) const {
  for (int i = 0; i < 25; ++i) data[i] = 0;
  for (int c = 0; c < 5; ++c) {
    for (int r = 0; r < 5; ++r) {
      uint32_t sum = 0;
      for (int32_t y = m_lWindowTop[r]; y < m_lWindowTop[r] + m_lWindowHeight; ++y) {
        if (y < 0 || y >= m_lHeight) continue;
        for (int32_t x = m_lWindowLeft[c]; x < m_lWindowLeft[c] + m_lWindowWidth; ++x) {
          if (x < 0 || x >= m_lWidth) continue;
          sum += frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_lWidth) + static_cast<std::size_t>(x)];
        }
      }
      data[5 * c + r] = static_cast<int32_t>(sum);
    }
  }
}

int CJig_CheckShading::JudgeCheckData(const int32_t* data) const {
  for (int i = 0; i < 25; ++i) {
    const auto mean = static_cast<int32_t>(static_cast<double>(data[i]) * (1.0 / 4096.0));
    if (mean > m_lThreshold) return 0;
  }
  return 1;
}

namespace {
constexpr std::array<int32_t, 5> kFrameGrabberLeft{184, 428, 664, 904, 1144};
constexpr std::array<int32_t, 5> kFrameGrabberTop{96, 296, 496, 696, 896};
}  // namespace

CJig_QZ470BWCheckDataExtraction::CJig_QZ470BWCheckDataExtraction() {
  setLayout({1434, 1050, kFrameGrabberLeft, kFrameGrabberTop});
}
CJig_QZ610CheckDataExtraction::CJig_QZ610CheckDataExtraction() {
  setLayout({1434, 1050, kFrameGrabberLeft, kFrameGrabberTop});
}
CJig_QZ640CheckDataExtraction::CJig_QZ640CheckDataExtraction() {
  setLayout({1688, 1248, {236, 515, 794, 1073, 1352}, {122, 359, 596, 833, 1070}});
}
CJig_QZ650CheckDataExtraction::CJig_QZ650CheckDataExtraction() {
  setLayout({1936, 1226, {224, 580, 936, 1292, 1648}, {122, 354, 586, 818, 1050}});
}
CJig_QZ660CheckDataExtraction::CJig_QZ660CheckDataExtraction() {
  setLayout({4240, 3018, {380, 1208, 2024, 2846, 3668}, {278, 880, 1482, 2084, 2686}});
}
CJig_QZ810BWCheckDataExtraction::CJig_QZ810BWCheckDataExtraction() {
  setLayout({1434, 1050, kFrameGrabberLeft, kFrameGrabberTop});
}
CJig_QZ810CLCheckDataExtraction::CJig_QZ810CLCheckDataExtraction() {
  setLayout({1434, 1050, kFrameGrabberLeft, kFrameGrabberTop});
}

CJig_QZ470BWCheckShading::CJig_QZ470BWCheckShading() { m_lThreshold = 800; }
CJig_QZ610CheckShading::CJig_QZ610CheckShading() { m_lThreshold = 160; }
CJig_QZ640CheckShading::CJig_QZ640CheckShading() { m_lThreshold = 612; }
CJig_QZ650CheckShading::CJig_QZ650CheckShading() { m_lThreshold = 612; }
CJig_QZ660CheckShading::CJig_QZ660CheckShading() { m_lThreshold = 800; }
CJig_QZ810BWCheckShading::CJig_QZ810BWCheckShading() { m_lThreshold = 612; }
CJig_QZ810CLCheckShading::CJig_QZ810CLCheckShading() { m_lThreshold = 612; }
