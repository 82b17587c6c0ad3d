#pragma once
// Shading check: sums of 25 windows of a frame (column-major: window column c,
// row r is element 5c + r) and the judgement of their means.

#include <array>
#include <cstdint>

using CheckData = std::array<int32_t, 25>;

class CJig_CheckDataExtraction {
 public:
  CJig_CheckDataExtraction() = default;
  virtual ~CJig_CheckDataExtraction() = default;

  // Frame of m_lWidth x m_lHeight 16-bit pixels, row-major.
  void GetCheckData(const uint16_t* frame, int32_t* data) const;

  int32_t width() const { return m_lWidth; }
  int32_t height() const { return m_lHeight; }

 protected:
  struct Layout {
    int32_t width;
    int32_t height;
    std::array<int32_t, 5> left;
    std::array<int32_t, 5> top;
  };
  void setLayout(const Layout& layout);

  int32_t m_lWindowLeft[5] = {0, 0, 0, 0, 0};
  int32_t m_lWindowWidth = 1;
  int32_t m_lWindowTop[5] = {0, 0, 0, 0, 0};
  int32_t m_lWindowHeight = 1;
  int32_t m_lWidth = 1434;
  int32_t m_lHeight = 1050;
};

class CJig_CheckShading {
 public:
  CJig_CheckShading() = default;
  virtual ~CJig_CheckShading() = default;

  // 1 when no window mean lies above the threshold.
  int JudgeCheckData(const int32_t* data) const;

 protected:
  int32_t m_lThreshold = 0;
};

#define JIG_SHADING_MODEL(model)                                                    \
  class CJig_##model##CheckDataExtraction : public CJig_CheckDataExtraction {       \
   public:                                                                          \
    CJig_##model##CheckDataExtraction();                                            \
  };                                                                                \
  class CJig_##model##CheckShading : public CJig_CheckShading {                     \
   public:                                                                          \
    CJig_##model##CheckShading();                                                   \
  };

JIG_SHADING_MODEL(QZ470BW)
JIG_SHADING_MODEL(QZ610)
JIG_SHADING_MODEL(QZ640)
JIG_SHADING_MODEL(QZ650)
JIG_SHADING_MODEL(QZ660)
JIG_SHADING_MODEL(QZ810BW)
JIG_SHADING_MODEL(QZ810CL)

#undef JIG_SHADING_MODEL
