#include "detectors.h"

#include <cmath>
#include <cstdlib>

#include "camsdk/camapi.h"
#include "jiglog.h"
#include "platform/ini.h"
#include "platform/module.h"

std::filesystem::path besideLibrary(const char* name) {
  return platform::modulePathOf(reinterpret_cast<const void*>(&besideLibrary)).parent_path() / name;
}

int CJig_DetectAndSetPixelDefects::Jig_AfterDefectCheck(void* camera, uint16_t* image, const int32_t* checkData,
                                                        Jig_ProgressCallback callback, void* user, int32_t value) {
  constexpr const char* kName = "CJig_DetectAndSetPixelDefects::Jig_AfterDefectCheck";
  auto report = [&](const char* text) {
    if (callback != nullptr) callback(user, value++, text);
  };
  if (g_nOutputLog == 1) JigLogPrintf("%s - Start\n", kName);
  const auto dark = static_cast<int32_t>(static_cast<double>(checkData[12]) * (1.0 / 4096.0));
  const std::size_t pixels = static_cast<std::size_t>(m_lWidth) * static_cast<std::size_t>(m_lHeight);
  for (std::size_t i = 0; i < pixels; ++i) {
    const int32_t v = static_cast<int32_t>(image[i]) - dark;
    image[i] = static_cast<uint16_t>(v < 0 ? 0 : v);
  }
  report("DataSubtraction");
  Jig_CalcThreshold(camera);
  report("CalcThreshold");
  if (Jig_MakeDefectPicUpList(image) == 0) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Detect Error\n", kName);
    return 0;
  }
  report("MakeDefectPicUpList");
  if (GetExpInsideDefectData(camera) == 0) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Read FLASH Error\n", kName);
    return 0;
  }
  report("Read FLASH");
  if (ComparisonTodayDefectAndGetExpData() == 0) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Defect Comparison Error\n", kName);
    return 0;
  }
  Jig_AfterCircumference_LumpCheck();
  if (callback != nullptr) callback(user, value, "Circumference Lump Check");
  if (WriteExpDefectData(camera) == 0) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Write FLASH Error\n", kName);
    return 0;
  }
  if (g_nOutputLog == 1) JigLogPrintf("%s - End\n", kName);
  return 1;
}

namespace {

// The QZ610's keys: read as text, converted with the C library, kept as 16 bits.
uint16_t textKey(const std::filesystem::path& file, const char* key, const char* defaultValue) {
  char text[128] = {};
  platform::ini::getString(file, "Dark Parameter", key, defaultValue, text, sizeof text);
  return static_cast<uint16_t>(std::atoi(text));
}

}  // namespace

CJig_QZ610DetectAndSetPixelDefects::CJig_QZ610DetectAndSetPixelDefects() {
  const auto file = besideLibrary("Jig_QZ610CalibPixelCheck.ini");
  m_nBrightCountAddress = textKey(file, "Brightccd_cntAddress", "8192");
  m_nDefectDataStart = textKey(file, "DefectDataStart", "8200");
  m_nDarkRef = textKey(file, "DarkRef", "400");
  m_nDarkThLM = textKey(file, "DarkthLM", "160");
  m_nDarkThL = textKey(file, "DarkthL", "64");
}

CJig_QZ640DetectAndSetPixelDefects::CJig_QZ640DetectAndSetPixelDefects()
    : CJig_QZ640DetectAndSetPixelDefects({"CJig_QZ640DetectAndSetPixelDefects", "Jig_QZ640CalibPixelCheck.ini",
                                          "Jig_QZ640TestDetectInput.txt", "Jig_QZ640TestDetectOutput.txt", 512}) {
  m_lLeft = 12;
  m_lTop = 10;
  m_lRight = 1639;
  m_lBottom = 1245;
  m_lWidth = 1688;
  m_lHeight = 1248;
}

CJig_QZ640DetectAndSetPixelDefects::CJig_QZ640DetectAndSetPixelDefects(const Constants& constants)
    : m_constants(constants),
      m_files(constants.className, constants.iniFile, constants.inputFile, constants.outputFile) {}

CJig_QZ640DetectAndSetPixelDefects::~CJig_QZ640DetectAndSetPixelDefects() = default;

CJig_QZ810CLDetectAndSetPixelDefects::CJig_QZ810CLDetectAndSetPixelDefects()
    : CJig_QZ640DetectAndSetPixelDefects({"CJig_QZ810CLDetectAndSetPixelDefects", "Jig_QZ810CLCalibPixelCheck.ini",
                                          "Jig_QZ810CLTestDetectInput.txt", "Jig_QZ810CLTestDetectOutput.txt", 255}) {
  m_lLeft = 2;
  m_lTop = 8;
  m_lRight = 1393;
  m_lBottom = 1047;
  m_lWidth = 1434;
  m_lHeight = 1050;
}

void CJig_QZ640DetectAndSetPixelDefects::log(const char* step, const char* text) const { m_files.log(step, text); }

int CJig_QZ640DetectAndSetPixelDefects::iniInt(const char* section, const char* key, int defaultValue) const {
  return m_files.iniInt(section, key, defaultValue);
}

int32_t CJig_QZ640DetectAndSetPixelDefects::registeredCount() const {
  return m_counts[0] + m_counts[1] + m_counts[2] + m_counts[3];
}

void CJig_QZ640DetectAndSetPixelDefects::Jig_CalcThreshold(void*) {
  const int darkRef = iniInt("Dark Parameter", "DarkRef", m_constants.darkRef);
  double base = darkRef;
  if (m_dTemperature > 23.0 && m_files.test() == nullptr) base = darkRef * std::pow(2.0, (m_dTemperature - 23.0) / 6.0);
  m_nRankA = static_cast<uint16_t>(static_cast<int32_t>(base * 1.825));
  m_nRankB = static_cast<uint16_t>(static_cast<int32_t>(base * 0.75));
}

int CJig_QZ640DetectAndSetPixelDefects::Jig_MakeDefectPicUpList(uint16_t* image) {
  constexpr const char* kStep = "Jig_MakeDefectPicUpList";
  log(kStep, "Start");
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
        log(kStep, rankA ? "RankA Count Over Error" : "RankB Count Over Error");
        return 0;
      }
      DefectEntry11 entry;
      entry.x = x;
      entry.y = y;
      entry.kind = rankA ? 0 : 1;
      entry.bit14 = 1;
      entry.level = v;
      list.push_back(entry);
    }
  }
  if (g_nOutputLog == 1)
    JigLogPrintf("%s::%s - End->Defect A:%d B:%d\n", m_files.className(), kStep, static_cast<int>(m_rankA.size()),
                 static_cast<int>(m_rankB.size()));
  return 1;
}

namespace {

DefectEntry11 unpack(uint16_t word0, uint16_t word1) {
  DefectEntry11 e;
  e.x = word0 & 0xFFF;
  e.bit12 = (word0 >> 12) & 1;
  e.bit13 = (word0 >> 13) & 1;
  e.bit14 = (word0 >> 14) & 1;
  e.bit15 = (word0 >> 15) & 1;
  e.y = word1 & 0xFFF;
  e.dir = (word1 >> 12) & 3;
  e.pair = (word1 >> 14) & 1;
  e.lone = (word1 >> 15) & 1;
  return e;
}

void pack(const DefectEntry11& e, uint16_t* words) {
  words[0] = static_cast<uint16_t>((e.x & 0xFFF) | (e.bit12 & 1) << 12 | (e.bit13 & 1) << 13 | (e.bit14 & 1) << 14 |
                                   (e.bit15 & 1) << 15);
  words[1] = static_cast<uint16_t>((e.y & 0xFFF) | (e.dir & 3) << 12 | (e.pair & 1) << 14 | (e.lone & 1) << 15);
}

}  // namespace

int CJig_QZ640DetectAndSetPixelDefects::GetExpInsideDefectData(void* camera) {
  constexpr const char* kStep = "GetExpInsideDefectData";
  log(kStep, "Start");
  m_list.clear();
  int32_t counts[4] = {0, 0, 0, 0};
  if (CTestDetectDefect* test = m_files.test()) {
    if (test->GetRegisteredDefectCount(&counts[0], &counts[1], &counts[2], &counts[3]) == 0) {
      log(kStep, "CAM_EST_GetEepromDataEx Error1");
      return 0;
    }
  } else {
    const int cntAddress = iniInt("Dark Parameter", "Brightccd_cntAddress", 4098);
    uint16_t header[5] = {};
    if (CAM_EST_GetEepromDataEx(static_cast<CAM_HANDLE>(camera), 1, static_cast<uint32_t>(cntAddress), 5, header) != 1) {
      log(kStep, "CAM_EST_GetEepromDataEx Error1");
      return 0;
    }
    for (int i = 0; i < 4; ++i) counts[i] = header[i];
  }
  const int64_t n = static_cast<int64_t>(counts[0]) + counts[1] + counts[2] + counts[3];
  const int dataStart = iniInt("Dark Parameter", "DefectDataStart", 4112);
  const auto fromTest = [](const CTestDetectDefect& test, int32_t number, DefectEntry11* entry) {
    const int found = test.GetRegisteredDefect(number, entry);
    entry->kind = 0;
    return found;
  };
  const auto unpacked = [](const uint16_t* words) { return unpack(words[0], words[1]); };
  if (!readRegisteredEntries(camera, m_files.test(), n, kRegisteredRoom, dataStart, 2, fromTest, unpacked, &m_list)) {
    log(kStep, "CAM_EST_GetEepromDataEx Error2");
    return 0;
  }
  for (int i = 0; i < 4; ++i) m_counts[i] = counts[i];
  m_counts[4] = 0;
  log(kStep, "End");
  return 1;
}

int CJig_QZ640DetectAndSetPixelDefects::ComparisonTodayDefectAndGetExpData() {
  constexpr const char* kStep = "ComparisonTodayDefectAndGetExpData";
  log(kStep, "Start");
  auto cleared = [](const DefectEntry11& e) { return e.x == 0 && e.y == 0; };
  const int32_t n = registeredCount();
  for (int32_t r = 0; r < n && r < static_cast<int32_t>(m_list.size()); ++r) {
    const auto& reg = m_list[static_cast<std::size_t>(r)];
    for (auto* rank : {&m_rankA, &m_rankB}) {
      for (auto& e : *rank) {
        if (e.x == reg.x && e.y == reg.y) {
          e.x = 0;
          e.y = 0;
          break;
        }
      }
    }
  }
  int32_t odd = 0;
  int32_t even = 0;
  for (const auto* rank : {&m_rankA, &m_rankB})
    for (const auto& e : *rank)
      if (!cleared(e)) ++((e.x & 1) != 0 ? odd : even);
  if (odd == 0 && even == 0) {
    log(kStep, "End(RankA and RankB is Nothing)");
    return 1;
  }
  if (odd > kNewPerParity || even > kNewPerParity) {
    log(kStep, "Defect Count Over Error");
    return 0;
  }
  for (const auto* rank : {&m_rankA, &m_rankB}) {
    for (const auto& e : *rank) {
      if (cleared(e)) continue;
      DefectEntry11 added;
      added.x = e.x;
      added.y = e.y;
      added.kind = e.kind;
      added.level = e.level;
      added.bit15 = 1;
      m_list.push_back(added);
      ++m_counts[4];
    }
  }
  log(kStep, "End");
  return 1;
}

void CJig_QZ640DetectAndSetPixelDefects::Jig_AfterCircumference_LumpCheck() {
  log("Jig_AfterCircumference_LumpCheck", "Start");
  AfterCircumferencePixelDefectCheck();
  log("Jig_AfterCircumference_LumpCheck", "End");
}

void CJig_QZ640DetectAndSetPixelDefects::AfterCircumferencePixelDefectCheck() {
  log("AfterCircumferencePixelDefectCheck", "Start");
  auto partner = [](const DefectEntry11& c, const DefectEntry11& e) {
    if (c.x == e.x && c.y == e.y - 2) return 1;
    if (c.x == e.x && c.y == e.y + 2) return 2;
    if (c.x == e.x + 2 && c.y == e.y) return 3;
    if (c.x == e.x - 2 && c.y == e.y) return 4;
    return 0;
  };
  const std::size_t first = static_cast<std::size_t>(registeredCount());
  for (std::size_t k = first; k < m_list.size(); ++k) {
    DefectEntry11& e = m_list[k];
    int found = 0;
    int last = 0;
    int diagonal = 0;
    for (const auto& c : m_list) {
      if (c.bit13 == 1 && c.bit14 == 1) continue;
      if (const int code = partner(c, e); code != 0) {
        ++found;
        last = code;
      }
      if ((c.x == e.x + 1 || c.x == e.x - 1) && (c.y == e.y + 1 || c.y == e.y - 1)) ++diagonal;
    }
    int g = 0;
    if (((e.x + e.y) & 1) == 0) {
      g = found <= 1 ? last : 0;
    } else {
      g = found == 1 ? last : 0;
      e.lone = (diagonal > 0 && found <= 1) ? 0 : 1;
    }
    static constexpr int kDir[] = {0, 2, 3, 1, 0};
    e.dir = kDir[g];
    e.pair = g != 0 ? 1 : 0;
  }
  log("AfterCircumferencePixelDefectCheck", "End");
}

int CJig_QZ640DetectAndSetPixelDefects::WriteExpDefectData(void* camera) {
  constexpr const char* kStep = "WriteExpDefectData";
  log(kStep, "Start");
  int result = 1;
  if (CTestDetectDefect* test = m_files.test()) {
    static const DefectEntry11 kNone{};
    result = test->WriteResultDefect(m_counts, m_list.empty() ? &kNone : m_list.data());
  } else {
    CAM_HANDLE h = static_cast<CAM_HANDLE>(camera);
    const int cntAddress = iniInt("Dark Parameter", "Brightccd_cntAddress", 4098);
    const int dataStart = iniInt("Dark Parameter", "DefectDataStart", 4112);
    uint16_t header[5];
    for (int i = 0; i < 5; ++i) header[i] = static_cast<uint16_t>(m_counts[i]);
    if (CAM_EST_SetEepromDataEx(h, 1, static_cast<uint32_t>(cntAddress), 5, header) != 1) {
      log(kStep, "CAM_EST_SetEepromDataEx Error1");
      return 0;
    }
    for (std::size_t i = 0; i < m_list.size(); ++i) {
      uint16_t words[2];
      pack(m_list[i], words);
      if (CAM_EST_SetEepromDataEx(h, 1, static_cast<uint32_t>(dataStart + 2 * static_cast<int>(i)), 2, words) != 1) {
        log(kStep, "CAM_EST_SetEepromDataEx Error2");
        result = 0;
        break;
      }
    }
  }
  if (g_nOutputLog == 1) JigLogPrintf("%s::%s - End(%d)\n", m_files.className(), kStep, result);
  return result;
}
