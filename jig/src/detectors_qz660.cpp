// The QZ660 pixel-defect detector: the camera keeps its correction data in
// camera-data sets split by row parity, converts and stores them itself, and
// the detector reads the result back to check it.
#include <cmath>
#include <string>

#include "camsdk/camapi.h"
#include "detectors.h"
#include "jiglog.h"

namespace {

constexpr uint32_t kCountOfSet = 32788;
constexpr uint32_t kWordsOfSet = 32790;
constexpr uint32_t kAnnounceSet = 32787;
constexpr uint32_t kWriteSet = 32789;
constexpr uint32_t kConvertSets = 32810;
constexpr uint32_t kStoreSets = 32791;
constexpr uint32_t kLoadSets = 32809;

CAM_HANDLE cam(void* camera) { return static_cast<CAM_HANDLE>(camera); }

// Bits 0-13 the 1-based row index within the row's parity, 14-27 x + 1, 28-31 the kind.
uint32_t packWord(const DefectListRecord& r) {
  const uint32_t row = (r.y & 1) == 0 ? static_cast<uint32_t>(r.y / 2 + 1) : static_cast<uint32_t>((r.y + 1) / 2);
  return (row & 0x3FFF) | (static_cast<uint32_t>(r.x + 1) & 0x3FFF) << 14 | (static_cast<uint32_t>(r.kind) & 0xF) << 28;
}

DefectListRecord unpackWord(uint32_t word, bool oddRows) {
  DefectListRecord r;
  r.x = static_cast<int32_t>((word >> 14) & 0x3FFF) - 1;
  r.y = 2 * static_cast<int32_t>(word & 0x3FFF) - (oddRows ? 1 : 2);
  r.kind = static_cast<int32_t>(word >> 28);
  return r;
}

}  // namespace

CJig_QZ660DetectAndSetPixelDefects::CJig_QZ660DetectAndSetPixelDefects()
    : m_files("CJig_QZ660DetectAndSetPixelDefects", "Jig_QZ660CalibPixelCheck.ini", "Jig_QZ660TestDetectInput.txt",
              "Jig_QZ660TestDetectOutput.txt"),
      m_pPickUp(std::make_unique<DefectList>()),
      m_pRegistered(std::make_unique<DefectList>()) {
  m_lLeft = 0;
  m_lTop = 10;
  m_lRight = 4111;
  m_lBottom = 3007;
  m_lWidth = 4240;
  m_lHeight = 3018;
}

void CJig_QZ660DetectAndSetPixelDefects::trace(const char* method, const char* text, int line) const {
  if (g_nOutputLog != 1) return;
  const std::string name = std::string(m_files.className()) + "::" + method;
  const std::wstring function(name.begin(), name.end());
  JigLogTrace("%s%s", L"[AppInfo]", function.c_str(), line, name.c_str(), text);
}

void CJig_QZ660DetectAndSetPixelDefects::Jig_CalcThreshold(void*) {
  constexpr const char* kStep = "Jig_CalcThreshold";
  trace(kStep, " Start.\n", __LINE__);
  const int darkRef = m_files.iniInt("Dark Parameter", "DarkRef", 80);
  double base = darkRef;
  if (m_dTemperature > 25.0 && m_files.test() == nullptr) base = darkRef * std::pow(2.0, (m_dTemperature - 25.0) / 8.0);
  m_nThresholdA = static_cast<uint16_t>(static_cast<int32_t>(base));
  trace(kStep, (" End(ThresholdA:" + std::to_string(m_nThresholdA) + ").\n").c_str(), __LINE__);
}

int CJig_QZ660DetectAndSetPixelDefects::Jig_MakeDefectPicUpList(uint16_t* image) {
  constexpr const char* kStep = "Jig_MakeDefectPicUpList";
  trace(kStep, " Start.\n", __LINE__);
  m_pPickUp->count = 0;
  if (m_files.test() != nullptr && m_files.test()->GetAfterDefectListMap(image, m_lWidth, m_lHeight) == 0) {
    trace(kStep, " End(Error:GetAfterDefectListMap).\n", __LINE__);
    return 0;
  }
  for (int32_t y = m_lTop; y <= m_lBottom && y < m_lHeight; ++y) {
    for (int32_t x = m_lLeft; x <= m_lRight && x < m_lWidth; ++x) {
      const uint16_t v =
          image[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_lWidth) + static_cast<std::size_t>(x)];
      if (v <= m_nThresholdA) continue;
      if (m_pPickUp->count >= kDefectListRoom) {
        trace(kStep, " End(Error:RankA Count Over).\n", __LINE__);
        return 0;
      }
      m_pPickUp->records[m_pPickUp->count++] = {x, y, 3, v, 0};
    }
  }
  trace(kStep, " End.\n", __LINE__);
  return 1;
}

bool CJig_QZ660DetectAndSetPixelDefects::readSets(void* camera, uint32_t firstSet, DefectList* list) const {
  list->count = 0;
  for (uint32_t set = firstSet; set < firstSet + 2; ++set) {
    uint32_t record[4] = {1, set, 0, 0};
    uint32_t bytes = 0;
    uint32_t count = 0;
    if (CAM_EST_GetCameraData(cam(camera), 1, kCountOfSet, record, nullptr, &bytes, &count) == 0) return false;
    // Sets beyond the list's room are refused rather than read past it.
    if (count > kDefectListRoom - list->count) return false;
    if (count == 0) continue;
    std::vector<uint32_t> words(count);
    record[3] = count;
    bytes = 4 * count;
    if (CAM_EST_GetCameraData(cam(camera), 1, kWordsOfSet, record, words.data(), &bytes, nullptr) == 0) return false;
    for (uint32_t word : words) list->records[list->count++] = unpackWord(word, (set & 1) != 0);
  }
  return true;
}

int CJig_QZ660DetectAndSetPixelDefects::GetExpInsideDefectData(void* camera) {
  constexpr const char* kStep = "GetExpInsideDefectData";
  trace(kStep, " Start.\n", __LINE__);
  if (CTestDetectDefect* test = m_files.test()) {
    if (test->ReadDefectList(m_pRegistered.get(), 1) == 0) {
      trace(kStep, " End(Error:ReadDefectList).\n", __LINE__);
      return 0;
    }
    trace(kStep, " End.\n", __LINE__);
    return 1;
  }
  if (camera == nullptr || CAM_EST_SetCameraData(cam(camera), 1, kLoadSets, nullptr, nullptr, 0, nullptr) == 0) {
    trace(kStep, " End(Error:RGL_QZ660_LoadPdcData).\n", __LINE__);
    return 0;
  }
  if (!readSets(camera, 0, m_pRegistered.get())) {
    trace(kStep, " End(Error:ReadSetPdcData).\n", __LINE__);
    return 0;
  }
  trace(kStep, " End.\n", __LINE__);
  return 1;
}

int CJig_QZ660DetectAndSetPixelDefects::ComparisonTodayDefectAndGetExpData() {
  constexpr const char* kStep = "ComparisonTodayDefectAndGetExpData";
  trace(kStep, " Start.\n", __LINE__);
  DefectList& picked = *m_pPickUp;
  for (uint32_t r = 0; r < m_pRegistered->count; ++r) {
    const auto& reg = m_pRegistered->records[r];
    for (uint32_t i = 0; i < picked.count; ++i) {
      if (picked.records[i].x == reg.x && picked.records[i].y == reg.y) {
        picked.records[i].x = picked.records[i].y = -1;
        break;
      }
    }
  }
  int32_t even = 0;
  int32_t odd = 0;
  for (uint32_t i = 0; i < picked.count; ++i) {
    const auto& p = picked.records[i];
    if (p.x == -1 && p.y == -1) continue;
    ++((p.y & 1) != 0 ? odd : even);
  }
  if (even == 0 && odd == 0) {
    trace(kStep, " - End(No new pixel defects was detected.)\n", __LINE__);
    return 1;
  }
  if (even > kNewPerParity || odd > kNewPerParity) {
    trace(kStep, " End(Error:Defect Count Over).\n", __LINE__);
    return 0;
  }
  trace(kStep, " End.\n", __LINE__);
  return 1;
}

void CJig_QZ660DetectAndSetPixelDefects::Jig_AfterCircumference_LumpCheck() {
  // The camera handles each defect's neighbourhood itself.
  trace("Jig_AfterCircumference_LumpCheck", " Start.\n", __LINE__);
  trace("Jig_AfterCircumference_LumpCheck", " End.\n", __LINE__);
}

int CJig_QZ660DetectAndSetPixelDefects::WriteExpDefectData(void* camera) {
  constexpr const char* kStep = "WriteExpDefectData";
  trace(kStep, " Start.\n", __LINE__);
  if (CTestDetectDefect* test = m_files.test()) {
    const int result = test->WriteAfterDefectList(m_pPickUp.get());
    trace(kStep, result != 0 ? " End.\n" : " End(Error:WriteAfterDefectList).\n", __LINE__);
    return result;
  }
  std::vector<uint32_t> sets[2];
  std::vector<DefectListRecord> written;
  for (uint32_t i = 0; i < m_pPickUp->count; ++i) {
    const auto& p = m_pPickUp->records[i];
    if (p.x == -1 && p.y == -1) continue;
    sets[p.y & 1].push_back(packWord(p));
    written.push_back(p);
  }
  for (uint32_t s = 0; s < 2; ++s) {
    const auto n = static_cast<uint32_t>(sets[s].size());
    const uint32_t announce[4] = {1, 2 + s, n, 0};
    const uint32_t words[4] = {1, 2 + s, 0, n};
    uint32_t result = 0;
    if (camera == nullptr || CAM_EST_SetCameraData(cam(camera), 1, kAnnounceSet, announce, nullptr, 0, &result) == 0 ||
        (n > 0 && CAM_EST_SetCameraData(cam(camera), 1, kWriteSet, words, sets[s].data(), 4 * n, &result) == 0)) {
      trace(kStep, " End(Error:RGL_QZ660_SetPdcData).\n", __LINE__);
      return 0;
    }
  }
  const uint32_t convert[4] = {1, 0, 0, 0};
  uint32_t result = 0;
  if (camera == nullptr || CAM_EST_SetCameraData(cam(camera), 1, kConvertSets, convert, nullptr, 0, &result) == 0) {
    trace(kStep, " End(Error:RGL_QZ660_CvtPdcData).\n", __LINE__);
    return 0;
  }
  if (CAM_EST_SetCameraData(cam(camera), 1, kStoreSets, nullptr, nullptr, 0, nullptr) == 0 ||
      CAM_EST_SetCameraData(cam(camera), 1, kLoadSets, nullptr, nullptr, 0, nullptr) == 0) {
    trace(kStep, " End(Error:RGL_QZ660_WritePdcData).\n", __LINE__);
    return 0;
  }
  if (!readSets(camera, 2, m_pRegistered.get())) {
    trace(kStep, " End(Error:m_RegulatedPixelDefect).\n", __LINE__);
    return 0;
  }
  // A written defect counts as found when x, y and kind come back alike.
  uint32_t found = 0;
  for (const auto& w : written) {
    bool hit = false;
    for (uint32_t r = 0; r < m_pRegistered->count && !hit; ++r) {
      const auto& back = m_pRegistered->records[r];
      hit = back.x == w.x && back.y == w.y && back.kind == w.kind;
    }
    if (!hit) break;
    ++found;
  }
  if (found != written.size() || m_pRegistered->count != found) {
    trace(kStep, " End(Error:Compare error).\n", __LINE__);
    return 0;
  }
  trace(kStep, " End.\n", __LINE__);
  return 1;
}
