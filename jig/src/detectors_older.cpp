// The QZ610 (and QZ620) and QZ630 pixel-defect detectors.
#include <cmath>

#include "camsdk/camapi.h"
#include "detectors.h"

namespace {

CAM_HANDLE cam(void* camera) { return static_cast<CAM_HANDLE>(camera); }

bool isEmpty(const DefectEntry11& e) { return e.x == 0 && e.y == 0; }

int partnerCode(const DefectEntry11& c, const DefectEntry11& e) {
  if (c.x == e.x && c.y == e.y - 2) return 1;
  if (c.x == e.x && c.y == e.y + 2) return 2;
  if (c.x == e.x + 2 && c.y == e.y) return 3;
  if (c.x == e.x - 2 && c.y == e.y) return 4;
  return 0;
}

bool isDiagonal(const DefectEntry11& c, const DefectEntry11& e) {
  return (c.x == e.x + 1 || c.x == e.x - 1) && (c.y == e.y + 1 || c.y == e.y - 1);
}

bool classX(const DefectEntry11& c) { return (c.bit13 == 0 && c.kind == 0) || (c.bit13 == 1 && c.bit14 == 0); }
bool classY(const DefectEntry11& c) { return c.bit13 == 0 && c.kind == 1; }

void setDirection(DefectEntry11& e, int code) {
  static constexpr int kDir[] = {0, 2, 3, 1, 0};
  e.dir = kDir[code];
  e.pair = code != 0 ? 1 : 0;
}

}  // namespace

CJig_QZ630DetectAndSetPixelDefects::CJig_QZ630DetectAndSetPixelDefects() {
  m_lLeft = 2;
  m_lTop = 8;
  m_lRight = 1393;
  m_lBottom = 1047;
}

void CJig_QZ610DetectAndSetPixelDefects::Jig_CalcThreshold(void* camera) {
  double t = 0.0;
  m_bTemperatureRead = CAM_GetCCDTemperatureEx(cam(camera), 1, &t) != 0;
  double base = m_nDarkRef;
  if (t > 23.0) base = m_nDarkRef * std::pow(2.0, (t - 23.0) / 8.0);
  m_nThresholdA = static_cast<uint16_t>(static_cast<int32_t>(base * 1.825));
  m_nThresholdB = static_cast<uint16_t>(static_cast<int32_t>(base * 0.75));
}

int CJig_QZ610DetectAndSetPixelDefects::Jig_MakeDefectPicUpList(uint16_t* image) {
  // Thresholds of a temperature the camera did not tell would pick up the
  // wrong pixels, and the list goes into the camera.
  if (!m_bTemperatureRead) return 0;
  m_listA.clear();
  m_listB.clear();
  m_listC.clear();
  m_listD.clear();
  for (int32_t y = m_lTop; y <= m_lBottom && y < m_lHeight; ++y) {
    for (int32_t x = m_lLeft; x <= m_lRight && x < m_lWidth; ++x) {
      const uint16_t v = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_lWidth) + static_cast<std::size_t>(x)];
      std::vector<DefectEntry11>* list = nullptr;
      std::size_t room = 0;
      DefectEntry11 e;
      e.x = x;
      e.y = y;
      e.bit14 = 1;
      e.level = v;
      if (v > m_nThresholdA) {
        list = &m_listA;
        room = 512;
      } else if (m_nThresholdB < v && v < m_nThresholdA) {
        list = &m_listB;
        room = 512;
        e.kind = 1;
      } else if (m_nDarkThLM < v && v < m_nThresholdB) {
        list = &m_listC;
        room = 1280;
        e.bit13 = 1;
      } else if (m_nDarkThL < v && v < m_nDarkThLM) {
        list = &m_listD;
        room = 1720;
        e.bit12 = 1;
        e.bit13 = 1;
      }
      if (list == nullptr) continue;
      if (list->size() >= room) return 0;
      list->push_back(e);
    }
  }
  return 1;
}

int CJig_QZ610DetectAndSetPixelDefects::GetExpInsideDefectData(void* camera) {
  m_registered.clear();
  uint16_t header[5] = {};
  if (CAM_EST_GetEepromDataEx(cam(camera), 1, m_nBrightCountAddress, 5, header) != 1) return 0;
  int64_t n = 0;
  for (uint16_t count : header) n += count;
  const auto unpack = [](const uint16_t* w) {
    DefectEntry11 e;
    e.x = w[0] & 0xFFF;
    e.bit12 = (w[0] >> 12) & 1;
    e.bit13 = (w[0] >> 13) & 1;
    e.bit14 = (w[0] >> 14) & 1;
    e.bit15 = (w[0] >> 15) & 1;
    e.y = w[1] & 0xFFF;
    e.dir = (w[1] >> 12) & 3;
    e.pair = (w[1] >> 14) & 1;
    e.lone = (w[1] >> 15) & 1;
    return e;
  };
  const auto noTest = [](const CTestDetectDefect&, int32_t, DefectEntry11*) { return 0; };
  if (!readRegisteredEntries(camera, nullptr, n, kRegisteredRoom, m_nDefectDataStart, 2, noTest, unpack, &m_registered))
    return 0;
  for (int i = 0; i < 5; ++i) m_classCounts[i] = header[i];
  return 1;
}

void CJig_QZ610DetectAndSetPixelDefects::removeEntry(std::size_t index) {
  // The class of an entry follows from the non-empty entries before it.
  int64_t before = 0;
  for (std::size_t i = 0; i < index && i < m_registered.size(); ++i)
    if (!isEmpty(m_registered[i])) ++before;
  int64_t end = 0;
  for (int32_t& count : m_classCounts) {
    end += count;
    if (before < end) {
      --count;
      break;
    }
  }
  m_registered[index] = DefectEntry11{};
}

int CJig_QZ610DetectAndSetPixelDefects::ComparisonTodayDefectAndGetExpData() {
  // Class of each registered entry by position.
  std::vector<int> classes;
  for (int c = 0; c < 5; ++c)
    for (int32_t i = 0; i < m_classCounts[c]; ++i) classes.push_back(c);
  classes.resize(m_registered.size(), 4);
  std::vector<bool> takenA(m_listA.size(), false);
  std::vector<bool> takenB(m_listB.size(), false);
  auto take = [](const std::vector<DefectEntry11>& list, std::vector<bool>& taken, const DefectEntry11& r) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!taken[i] && list[i].x == r.x && list[i].y == r.y) {
        taken[i] = true;
        return 1;
      }
    }
    return 0;
  };
  int32_t mA = 0;
  int32_t mB = 0;
  for (std::size_t r = 0; r < m_registered.size(); ++r) {
    if (classes[r] != 0 && classes[r] != 1 && classes[r] != 4) continue;
    mA += take(m_listA, takenA, m_registered[r]);
    mB += take(m_listB, takenB, m_registered[r]);
  }
  const int32_t leftA = static_cast<int32_t>(m_listA.size()) - mA;
  int32_t leftB = static_cast<int32_t>(m_listB.size()) - mB;
  if (leftA + leftB > 16) {
    m_listB.clear();
    takenB.clear();
    leftB = 0;
  }
  if (leftA > 64) return 0;
  if (leftA + leftB + m_classCounts[4] > 128) return 0;
  if (leftA == 0 && leftB == 0) return 1;
  auto holds = [](const std::vector<DefectEntry11>& list, const std::vector<bool>& taken, const DefectEntry11& r) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!taken[i] && list[i].x == r.x && list[i].y == r.y) return true;
    return false;
  };
  for (std::size_t r = 0; r < m_registered.size(); ++r) {
    if (classes[r] != 2 && classes[r] != 3) continue;
    if (holds(m_listA, takenA, m_registered[r]) || holds(m_listB, takenB, m_registered[r])) {
      --m_classCounts[classes[r]];
      m_registered[r] = DefectEntry11{};
    }
  }
  const std::vector<bool>* taken[2] = {&takenA, &takenB};
  const std::vector<DefectEntry11>* lists[2] = {&m_listA, &m_listB};
  for (int l = 0; l < 2; ++l) {
    for (std::size_t i = 0; i < lists[l]->size(); ++i) {
      if ((*taken[l])[i]) continue;
      const DefectEntry11& p = (*lists[l])[i];
      DefectEntry11 added;
      added.x = p.x;
      added.y = p.y;
      added.kind = p.kind;
      added.level = p.level;
      added.bit15 = 1;
      m_registered.push_back(added);
      ++m_classCounts[4];
    }
  }
  std::erase_if(m_registered, isEmpty);
  return 1;
}

void CJig_QZ610DetectAndSetPixelDefects::Jig_AfterCircumference_LumpCheck() {
  for (int parity = 0; parity < 2; ++parity) {
    const std::vector<DefectEntry11> snapshot = m_registered;
    for (std::size_t k = 0; k < m_registered.size(); ++k) {
      DefectEntry11& e = m_registered[k];
      if (((e.x + e.y) & 1) != parity || isEmpty(e)) continue;
      int sX = 0, sY = 0, dX = 0, dY = 0, code = 0;
      for (const auto& c : snapshot) {
        const bool x = classX(c);
        const bool y = classY(c);
        if (const int found = partnerCode(c, e); found != 0 && (x || y)) {
          code = found;
          sX += x ? 1 : 0;
          sY += y ? 1 : 0;
        }
        if (isDiagonal(c, e)) {
          dX += x ? 1 : 0;
          dY += y ? 1 : 0;
        }
      }
      const bool rankB = e.bit13 == 0 && e.kind == 1;
      const bool marked = e.bit13 == 1 && e.bit14 == 1;
      if (parity == 0) {
        if (rankB) {
          if (sX + sY > 0) {
            removeEntry(k);
            continue;
          }
          setDirection(e, 0);
        } else {
          setDirection(e, marked || sX == 1 ? code : 0);
        }
      } else if (rankB) {
        if (dX == 0 && dY == 0) {
          e.lone = 1;
          setDirection(e, 0);
        } else if (dY > 0 && sY > 0 && dX == 0 && sX == 0) {
          removeEntry(k);
        } else {
          e.lone = 0;
          setDirection(e, 0);
        }
      } else if (marked) {
        e.lone = 1;
        setDirection(e, 0);
      } else if (dX > 0) {
        e.lone = 0;
        setDirection(e, sX == 1 ? code : 0);
      } else {
        e.lone = 1;
        setDirection(e, 0);
      }
    }
  }
}

int CJig_QZ610DetectAndSetPixelDefects::WriteExpDefectData(void* camera) {
  uint16_t header[5];
  int64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    header[i] = static_cast<uint16_t>(m_classCounts[i]);
    total += m_classCounts[i];
  }
  if (CAM_EST_SetEepromDataEx(cam(camera), 1, m_nBrightCountAddress, 5, header) != 1) return 0;
  uint32_t address = m_nDefectDataStart;
  int64_t limit = total;
  for (int64_t i = 0; i < limit && i < static_cast<int64_t>(m_registered.size()); ++i) {
    const DefectEntry11& e = m_registered[static_cast<std::size_t>(i)];
    if (isEmpty(e)) {
      // An empty entry lengthens the scan while it stays within its 2000 entries.
      if (limit >= kWriteScan) break;
      ++limit;
      continue;
    }
    uint16_t words[2] = {
        static_cast<uint16_t>((e.x & 0xFFF) | (e.bit12 & 1) << 12 | (e.bit13 & 1) << 13 | (e.bit14 & 1) << 14 |
                              (e.bit15 & 1) << 15),
        static_cast<uint16_t>((e.y & 0xFFF) | (e.dir & 3) << 12 | (e.pair & 1) << 14 | (e.lone & 1) << 15)};
    if (CAM_EST_SetEepromDataEx(cam(camera), 1, address, 2, words) != 1) return 0;
    address += 2;
  }
  return 1;
}
