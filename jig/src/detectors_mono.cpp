// The QZ650 and the QZ810 monochrome pixel-defect detectors.
#include <cmath>

#include "camsdk/camapi.h"
#include "detectors.h"
#include "jiglog.h"
#include "platform/ini.h"

DetectorFiles::DetectorFiles(const char* className, const char* iniFile, const char* inputFile,
                             const char* outputFile)
    : m_className(className), m_strIniFile(besideLibrary(iniFile).string()) {
  if (iniInt("TestDefectDetect", "TestDetect", 0) != 0)
    m_pTest = std::make_unique<CTestDetectDefect>(besideLibrary(inputFile).c_str(), besideLibrary(outputFile).c_str());
}

void DetectorFiles::log(const char* step, const char* text) const {
  if (g_nOutputLog == 1) JigLogPrintf("%s::%s - %s\n", m_className, step, text);
}

int DetectorFiles::iniInt(const char* section, const char* key, int defaultValue) const {
  return platform::ini::getInt(m_strIniFile, section, key, defaultValue);
}

namespace {

CAM_HANDLE cam(void* camera) { return static_cast<CAM_HANDLE>(camera); }

enum E8 { kX, kY, kKind, kCode, kDir, kPair, kLone, kLevel8 };
enum E9 { kX9, kY9, kKind9, kBit12, kBit13, kBit14, kBit15, kLump, kLevel9 };

int partnerCode(int32_t cx, int32_t cy, int32_t ex, int32_t ey) {
  if (cx == ex && cy == ey - 2) return 1;
  if (cx == ex && cy == ey + 2) return 2;
  if (cx == ex + 2 && cy == ey) return 3;
  if (cx == ex - 2 && cy == ey) return 4;
  return 0;
}

bool diagonal(int32_t cx, int32_t cy, int32_t ex, int32_t ey) {
  return (cx == ex + 1 || cx == ex - 1) && (cy == ey + 1 || cy == ey - 1);
}

}  // namespace

// ---- QZ650 ----

CJig_QZ650DetectAndSetPixelDefects::CJig_QZ650DetectAndSetPixelDefects()
    : m_files("CJig_QZ650DetectAndSetPixelDefects", "Jig_QZ650CalibPixelCheck.ini", "Jig_QZ650TestDetectInput.txt",
              "Jig_QZ650TestDetectOutput.txt") {
  m_lLeft = 0;
  m_lTop = 10;
  m_lRight = 1935;
  m_lBottom = 1225;
  m_lWidth = 1936;
  m_lHeight = 1226;
}

int32_t CJig_QZ650DetectAndSetPixelDefects::registeredCount() const {
  int32_t n = 0;
  for (int i = 0; i < 7; ++i) n += m_counts[i];
  return n;
}

void CJig_QZ650DetectAndSetPixelDefects::Jig_CalcThreshold(void*) {
  const int darkRef = m_files.iniInt("Dark Parameter", "DarkRef", 80);
  double base = darkRef;
  if (m_dTemperature > 25.0 && m_files.test() == nullptr) base = darkRef * std::pow(2.0, (m_dTemperature - 25.0) / 8.0);
  m_nRankA = static_cast<uint16_t>(static_cast<int32_t>(base));
}

int CJig_QZ650DetectAndSetPixelDefects::Jig_MakeDefectPicUpList(uint16_t* image) {
  constexpr const char* kStep = "Jig_MakeDefectPicUpList";
  m_files.log(kStep, "Start");
  m_rankA.clear();
  if (m_files.test() != nullptr && m_files.test()->GetAfterDefectMap(image, m_lWidth, m_lHeight) == 0) return 0;
  for (int32_t y = m_lTop; y <= m_lBottom && y < m_lHeight; ++y) {
    for (int32_t x = m_lLeft; x <= m_lRight && x < m_lWidth; ++x) {
      const uint16_t v = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_lWidth) + static_cast<std::size_t>(x)];
      if (v <= m_nRankA) continue;
      if (static_cast<int32_t>(m_rankA.size()) >= kRankRoom) {
        m_files.log(kStep, "RankA Count Over Error");
        return 0;
      }
      m_rankA.push_back({x, y, 0, 64, 0, 0, 0, v});
    }
  }
  if (g_nOutputLog == 1)
    JigLogPrintf("%s::%s - End->Defect A:%d\n", m_files.className(), kStep, static_cast<int>(m_rankA.size()));
  return 1;
}

int CJig_QZ650DetectAndSetPixelDefects::GetExpInsideDefectData(void* camera) {
  constexpr const char* kStep = "GetExpInsideDefectData";
  m_files.log(kStep, "Start");
  m_list.clear();
  int32_t counts[7] = {};
  const int cntAddress = m_files.iniInt("Dark Parameter", "Brightccd_cntAddress", 32768);
  const int dataStart = m_files.iniInt("Dark Parameter", "DefectDataStart", 32784);
  if (CTestDetectDefect* test = m_files.test()) {
    if (test->GetRegisteredDefectCountEx(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &counts[5],
                                         &counts[6]) == 0) {
      m_files.log(kStep, "CAM_EST_GetEepromDataEx Error1");
      return 0;
    }
  } else {
    uint16_t header[8] = {};
    if (CAM_EST_GetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(cntAddress), 8, header) != 1) {
      m_files.log(kStep, "CAM_EST_GetEepromDataEx Error1");
      return 0;
    }
    // Word 2 is the AfterDefect count, which each run replaces.
    const int fromWord[7] = {0, 1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 7; ++i) counts[i] = header[fromWord[i]];
  }
  int64_t n = 0;
  for (int i = 0; i < 7; ++i) n += counts[i];
  const auto fromTest = [](const CTestDetectDefect& test, int32_t number, DefectEntry8* entry) {
    return test.GetRegisteredDefectEx(number, entry);
  };
  const auto unpack = [](const uint16_t* w) {
    return DefectEntry8{w[0] & 0xFFF, w[1] & 0xFFF, 0, w[2] & 0x7F, (w[2] >> 8) & 3, (w[2] >> 10) & 1, (w[2] >> 11) & 1, 0};
  };
  if (!readRegisteredEntries(camera, m_files.test(), n, kRegisteredRoom, dataStart, 3, fromTest, unpack, &m_list)) {
    m_files.log(kStep, "CAM_EST_GetEepromDataEx Error2");
    return 0;
  }
  for (int i = 0; i < 7; ++i) m_counts[i] = counts[i];
  m_counts[7] = 0;
  for (auto& e : m_list) {
    switch (e[kCode]) {
      case 48: e[kKind] = 1; break;
      case 56: e[kKind] = 2; break;
      case 60: e[kKind] = 3; break;
      case 62: e[kKind] = 4; break;
      case 63: e[kKind] = 5; break;
      default: e[kKind] = 0; break;
    }
  }
  m_files.log(kStep, "End");
  return 1;
}

int CJig_QZ650DetectAndSetPixelDefects::ComparisonTodayDefectAndGetExpData() {
  constexpr const char* kStep = "ComparisonTodayDefectAndGetExpData";
  m_files.log(kStep, "Start");
  auto cleared = [](const DefectEntry8& e) { return e[kX] == -1 && e[kY] == -1; };
  const int32_t n = registeredCount();
  for (int32_t r = 0; r < n && r < static_cast<int32_t>(m_list.size()); ++r) {
    for (auto& e : m_rankA) {
      if (e[kX] == m_list[static_cast<std::size_t>(r)][kX] && e[kY] == m_list[static_cast<std::size_t>(r)][kY]) {
        e[kX] = e[kY] = -1;
        break;
      }
    }
  }
  int32_t odd = 0;
  int32_t even = 0;
  for (const auto& e : m_rankA)
    if (!cleared(e)) ++((e[kX] & 1) != 0 ? odd : even);
  if (odd == 0 && even == 0) {
    m_files.log(kStep, "End(RankA and RankB is Nothing)");
    return 1;
  }
  if (odd > kNewPerParity || even > kNewPerParity) {
    m_files.log(kStep, "Defect Count Over Error");
    return 0;
  }
  for (const auto& e : m_rankA) {
    if (cleared(e)) continue;
    m_list.push_back({e[kX], e[kY], e[kKind], e[kCode], 0, 0, 0, e[kLevel8]});
    ++m_counts[7];
  }
  if (g_nOutputLog == 1) JigLogPrintf("%s::%s - End->After Defect:%d\n", m_files.className(), kStep, m_counts[7]);
  return 1;
}

void CJig_QZ650DetectAndSetPixelDefects::Jig_AfterCircumference_LumpCheck() {
  m_files.log("Jig_AfterCircumference_LumpCheck", "Start");
  AfterCircumferencePixelDefectCheck();
  m_files.log("Jig_AfterCircumference_LumpCheck", "End");
}

void CJig_QZ650DetectAndSetPixelDefects::AfterCircumferencePixelDefectCheck() {
  m_files.log("AfterCircumferencePixelDefectCheck", "Start");
  const int32_t L = m_lLeft, T = m_lTop, R = m_lRight, B = m_lBottom;
  auto edgeCode = [&](const DefectEntry8& e) {
    const int32_t x = e[kX], y = e[kY];
    if (x - 2 < L && y - 2 < T) return 1;
    if (x + 2 > R && y - 2 < T) return 3;
    if (x - 2 < L && y + 2 > B) return 4;
    if (x + 2 > R && y + 2 > B) return 2;
    if (y - 2 < T) return 1;
    if (y + 2 > B) return 2;
    if (x + 2 > R) return 3;
    if (x - 2 < L) return 4;
    return 0;
  };
  auto candidate = [](const DefectEntry8& c) {
    const int32_t code = c[kCode];
    return code != 48 && code != 56 && code != 60 && code != 62 && code != 63;
  };
  const std::size_t registered = static_cast<std::size_t>(registeredCount());
  for (std::size_t k = registered; k < m_list.size(); ++k) {
    DefectEntry8& e = m_list[k];
    int found = 0;
    int last = 0;
    int diagonals = 0;
    for (std::size_t r = 0; r < registered && r < m_list.size(); ++r) {
      const DefectEntry8& c = m_list[r];
      if (!candidate(c)) continue;
      if (const int code = partnerCode(c[kX], c[kY], e[kX], e[kY]); code != 0) {
        ++found;
        last = code;
      }
      if (diagonal(c[kX], c[kY], e[kX], e[kY])) ++diagonals;
    }
    const int edge = edgeCode(e);
    int g = 0;
    if (((e[kX] + e[kY]) & 1) == 0) {
      g = edge != 0 ? edge : (found <= 1 ? last : 0);
    } else if (edge != 0) {
      const bool inside = e[kX] - 1 >= L && e[kX] + 1 <= R && e[kY] - 1 >= T && e[kY] + 1 <= B;
      e[kLone] = inside ? 1 : 0;
      g = inside ? 0 : edge;
    } else {
      g = found == 1 ? last : 0;
      e[kLone] = (diagonals > 0 && found <= 1) ? 0 : 1;
    }
    static constexpr int kDirOf[] = {0, 1, 3, 2, 0};
    e[kDir] = kDirOf[g];
    e[kPair] = g != 0 ? 1 : 0;
  }
  m_files.log("AfterCircumferencePixelDefectCheck", "End");
}

int CJig_QZ650DetectAndSetPixelDefects::WriteExpDefectData(void* camera) {
  constexpr const char* kStep = "WriteExpDefectData";
  m_files.log(kStep, "Start");
  int result = 1;
  if (CTestDetectDefect* test = m_files.test()) {
    static const DefectEntry8 kNone{};
    result = test->WriteResultDefectEx(m_counts, m_list.empty() ? &kNone : m_list.data());
  } else {
    const int cntAddress = m_files.iniInt("Dark Parameter", "Brightccd_cntAddress", 32768);
    const int dataStart = m_files.iniInt("Dark Parameter", "DefectDataStart", 32784);
    uint16_t after = static_cast<uint16_t>(m_counts[7]);
    if (CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(cntAddress + 2), 1, &after) != 1) {
      m_files.log(kStep, "CAM_EST_SetEepromDataEx Error1");
      return 0;
    }
    const std::size_t n = static_cast<std::size_t>(registeredCount());
    for (std::size_t k = n; k < m_list.size(); ++k) {
      const DefectEntry8& e = m_list[k];
      uint16_t words[3] = {static_cast<uint16_t>(e[kX] & 0xFFF), static_cast<uint16_t>(e[kY] & 0xFFF),
                           static_cast<uint16_t>((e[kCode] & 0x7F) | (e[kDir] & 3) << 8 | (e[kPair] & 1) << 10 |
                                                 (e[kLone] & 1) << 11)};
      if (CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(dataStart + 3 * static_cast<int>(k)), 3,
                                  words) != 1) {
        m_files.log(kStep, "CAM_EST_SetEepromDataEx Error2");
        result = 0;
        break;
      }
    }
  }
  if (g_nOutputLog == 1) JigLogPrintf("%s::%s - End(%d)\n", m_files.className(), kStep, result);
  return result;
}

// ---- QZ810 monochrome ----

CJig_QZ810BWDetectAndSetPixelDefects::CJig_QZ810BWDetectAndSetPixelDefects()
    : m_files("CJig_QZ810BWDetectAndSetPixelDefects", "Jig_QZ810BWCalibPixelCheck.ini",
              "Jig_QZ810BWTestDetectInput.txt", "Jig_QZ810BWTestDetectOutput.txt") {
  m_lLeft = 2;
  m_lTop = 8;
  m_lRight = 1393;
  m_lBottom = 1047;
  m_lWidth = 1434;
  m_lHeight = 1050;
}

int32_t CJig_QZ810BWDetectAndSetPixelDefects::registeredCount() const {
  return m_counts[0] + m_counts[1] + m_counts[2] + m_counts[3];
}

void CJig_QZ810BWDetectAndSetPixelDefects::Jig_CalcThreshold(void*) {
  const int high = m_files.iniInt("Dark Parameter", "DarkRefH1", 495);
  const int middle = m_files.iniInt("Dark Parameter", "DarkRefM", 199);
  double factor = 1.0;
  if (m_dTemperature > 23.0 && m_files.test() == nullptr) factor = std::pow(2.0, (m_dTemperature - 23.0) / 8.0);
  m_nRankA = static_cast<uint16_t>(static_cast<int32_t>(high * factor));
  m_nRankB = static_cast<uint16_t>(static_cast<int32_t>(middle * factor));
}

int CJig_QZ810BWDetectAndSetPixelDefects::Jig_MakeDefectPicUpList(uint16_t* image) {
  constexpr const char* kStep = "Jig_MakeDefectPicUpList";
  m_files.log(kStep, "Start");
  m_rankA.clear();
  m_rankB.clear();
  if (m_files.test() != nullptr && m_files.test()->GetAfterDefectMap(image, m_lWidth, m_lHeight) == 0) return 0;
  for (int32_t y = m_lTop; y <= m_lBottom && y < m_lHeight; ++y) {
    for (int32_t x = m_lLeft; x <= m_lRight && x < m_lWidth; ++x) {
      const uint16_t v = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_lWidth) + static_cast<std::size_t>(x)];
      if (v <= m_nRankB) continue;
      const bool rankA = v > m_nRankA;
      auto& list = rankA ? m_rankA : m_rankB;
      if (static_cast<int32_t>(list.size()) >= kRankRoom) {
        m_files.log(kStep, rankA ? "RankA Count Over Error" : "RankB Count Over Error");
        return 0;
      }
      list.push_back({x, y, rankA ? 1 : 2, 0, 0, 1, 0, 0, v});
    }
  }
  if (g_nOutputLog == 1)
    JigLogPrintf("%s::%s - End->Defect A:%d B:%d\n", m_files.className(), kStep, static_cast<int>(m_rankA.size()),
                 static_cast<int>(m_rankB.size()));
  return 1;
}

int CJig_QZ810BWDetectAndSetPixelDefects::GetExpInsideDefectData(void* camera) {
  constexpr const char* kStep = "GetExpInsideDefectData";
  m_files.log(kStep, "Start");
  m_list.clear();
  int32_t counts[4] = {};
  if (CTestDetectDefect* test = m_files.test()) {
    if (test->GetRegisteredDefectCount(&counts[0], &counts[1], &counts[2], &counts[3]) == 0) {
      m_files.log(kStep, "CAM_EST_GetEepromDataEx Error1");
      return 0;
    }
  } else {
    const int cntAddress = m_files.iniInt("Dark Parameter", "Brightccd_cntAddress", 12290);
    uint16_t header[5] = {};
    if (CAM_EST_GetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(cntAddress), 5, header) != 1) {
      m_files.log(kStep, "CAM_EST_GetEepromDataEx Error1");
      return 0;
    }
    for (int i = 0; i < 4; ++i) counts[i] = header[i];
  }
  const int64_t n = static_cast<int64_t>(counts[0]) + counts[1] + counts[2] + counts[3];
  const int dataStart = m_files.iniInt("Dark Parameter", "DefectDataStart", 12304);
  const auto fromTest = [](const CTestDetectDefect& test, int32_t number, DefectEntry9* entry) {
    return test.GetRegisteredDefectBW(number, entry);
  };
  const auto unpack = [](const uint16_t* w) {
    const int kind = (w[0] >> 12) & 7;
    return DefectEntry9{w[0] & 0xFFF,     w[1] & 0xFFF,     (kind == 0 || kind == 2) ? 5 : (kind == 4 ? 1 : 0),
                        (w[0] >> 12) & 1, (w[0] >> 13) & 1, (w[0] >> 14) & 1,
                        (w[0] >> 15) & 1, (w[1] >> 12) & 0xF, 0};
  };
  if (!readRegisteredEntries(camera, m_files.test(), n, kRegisteredRoom, dataStart, 2, fromTest, unpack, &m_list)) {
    m_files.log(kStep, "CAM_EST_GetEepromDataEx Error2");
    return 0;
  }
  for (int i = 0; i < 4; ++i) m_counts[i] = counts[i];
  m_counts[4] = 0;
  m_files.log(kStep, "End");
  return 1;
}

int CJig_QZ810BWDetectAndSetPixelDefects::ComparisonTodayDefectAndGetExpData() {
  constexpr const char* kStep = "ComparisonTodayDefectAndGetExpData";
  m_files.log(kStep, "Start");
  auto cleared = [](const DefectEntry9& e) { return e[kX9] == 0 && e[kY9] == 0; };
  const int32_t n = registeredCount();
  for (int32_t r = 0; r < n && r < static_cast<int32_t>(m_list.size()); ++r) {
    const auto& reg = m_list[static_cast<std::size_t>(r)];
    for (auto* rank : {&m_rankA, &m_rankB}) {
      for (auto& e : *rank) {
        if (e[kX9] == reg[kX9] && e[kY9] == reg[kY9]) {
          e[kX9] = e[kY9] = 0;
          break;
        }
      }
    }
  }
  int32_t odd = 0;
  int32_t even = 0;
  for (const auto* rank : {&m_rankA, &m_rankB})
    for (const auto& e : *rank)
      if (!cleared(e)) ++((e[kX9] & 1) != 0 ? odd : even);
  if (odd == 0 && even == 0) {
    m_files.log(kStep, "End(RankA and RankB is Nothing)");
    return 1;
  }
  if (odd > kNewPerParity || even > kNewPerParity) {
    m_files.log(kStep, "Defect Count Over Error");
    return 0;
  }
  for (const auto* rank : {&m_rankA, &m_rankB}) {
    for (const auto& e : *rank) {
      if (cleared(e)) continue;
      m_list.push_back({e[kX9], e[kY9], e[kKind9], 0, 0, 0, 1, 0, e[kLevel9]});
      ++m_counts[4];
    }
  }
  m_files.log(kStep, "End");
  return 1;
}

void CJig_QZ810BWDetectAndSetPixelDefects::Jig_AfterCircumference_LumpCheck() { Jig_After_LumpCheckFor_Normal_Mode(); }

void CJig_QZ810BWDetectAndSetPixelDefects::Jig_After_LumpCheckFor_Normal_Mode() {
  m_files.log("Jig_After_LumpCheckFor_Normal_Mode", "Start");
  const std::size_t registered = static_cast<std::size_t>(registeredCount());
  for (std::size_t k = registered; k < m_list.size(); ++k) {
    DefectEntry9& e = m_list[k];
    if (e[kKind9] != 1 && e[kKind9] != 2) continue;
    bool above = false, below = false, right = false, left = false;
    for (const auto& c : m_list) {
      const int32_t kind = c[kKind9];
      if (kind != 1 && kind != 2 && kind != 5 && kind != 6) continue;
      above = above || (c[kX9] == e[kX9] && c[kY9] == e[kY9] - 1);
      below = below || (c[kX9] == e[kX9] && c[kY9] == e[kY9] + 1);
      right = right || (c[kX9] == e[kX9] + 1 && c[kY9] == e[kY9]);
      left = left || (c[kX9] == e[kX9] - 1 && c[kY9] == e[kY9]);
    }
    const bool vertical = above || below;
    const bool horizontal = left || right;
    if (above && below && left && right)
      e[kLump] = 0;
    else if (horizontal && !vertical)
      e[kLump] = 1;
    else if (vertical && !horizontal)
      e[kLump] = 2;
    else
      e[kLump] = 3;
  }
  m_files.log("Jig_After_LumpCheckFor_Normal_Mode", "End");
}

int CJig_QZ810BWDetectAndSetPixelDefects::WriteExpDefectData(void* camera) {
  constexpr const char* kStep = "WriteExpDefectData";
  m_files.log(kStep, "Start");
  int result = 1;
  if (CTestDetectDefect* test = m_files.test()) {
    static const DefectEntry9 kNone{};
    result = test->WriteResultDefectBW(m_counts, m_list.empty() ? &kNone : m_list.data());
  } else {
    const int cntAddress = m_files.iniInt("Dark Parameter", "Brightccd_cntAddress", 12290);
    const int dataStart = m_files.iniInt("Dark Parameter", "DefectDataStart", 12304);
    uint16_t header[5];
    for (int i = 0; i < 5; ++i) header[i] = static_cast<uint16_t>(m_counts[i]);
    if (CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(cntAddress), 5, header) != 1) {
      m_files.log(kStep, "CAM_EST_SetEepromDataEx Error1");
      return 0;
    }
    for (std::size_t i = 0; i < m_list.size(); ++i) {
      const DefectEntry9& e = m_list[i];
      uint16_t words[2] = {
          static_cast<uint16_t>((e[kX9] & 0xFFF) | (e[kBit12] & 1) << 12 | (e[kBit13] & 1) << 13 |
                                (e[kBit14] & 1) << 14 | (e[kBit15] & 1) << 15),
          static_cast<uint16_t>((e[kY9] & 0xFFF) | (e[kLump] & 0xF) << 12)};
      if (CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(dataStart + 2 * static_cast<int>(i)), 2,
                                  words) != 1) {
        m_files.log(kStep, "CAM_EST_SetEepromDataEx Error2");
        result = 0;
        break;
      }
    }
  }
  if (g_nOutputLog == 1) JigLogPrintf("%s::%s - End(%d)\n", m_files.className(), kStep, result);
  return result;
}
