// The QZ470BW pixel-defect detector.
#include <cmath>
#include <cstdlib>

#include "camsdk/camapi.h"
#include "detectors.h"
#include "platform/ini.h"

namespace {

CAM_HANDLE cam(void* camera) { return static_cast<CAM_HANDLE>(camera); }

uint16_t textKey(const std::filesystem::path& file, const char* section, const char* key, const char* defaultValue) {
  char text[128] = {};
  platform::ini::getString(file, section, key, defaultValue, text, sizeof text);
  return static_cast<uint16_t>(std::atoi(text));
}

bool isEmpty(const DefectEntry470& e) { return e.x == 0 && e.y == 0; }

int classOfCode(int code) { return code == 0 ? 7 : (code == 1 ? 8 : code - 1); }

}  // namespace

CJig_QZ470BWDetectAndSetPixelDefects::CJig_QZ470BWDetectAndSetPixelDefects() {
  const auto file = besideLibrary("Jig_QZ470BWCalibPixelCheck.ini");
  constexpr const char* kRanks = "After Dark DefectRank Threshold";
  m_nRef[0] = textKey(file, kRanks, "DarkRefH1", "1600");
  m_nRef[1] = textKey(file, kRanks, "DarkRefH2", "800");
  m_nRef[2] = textKey(file, kRanks, "DarkRefH3", "400");
  m_nRef[3] = textKey(file, kRanks, "DarkRefM", "160");
  m_nDarkThLM = textKey(file, kRanks, "DarkthLM", "80");
  m_nDarkThL = textKey(file, kRanks, "DarkthL", "32");
  m_nBrightCountAddress = textKey(file, "Dark Parameter", "Brightccd_cntAddress", "8192");
  m_nDefectDataStart = textKey(file, "Dark Parameter", "DefectDataStart", "8200");
}

void CJig_QZ470BWDetectAndSetPixelDefects::Jig_CalcThreshold(void* camera) {
  double t = 0.0;
  m_bTemperatureRead = CAM_GetCCDTemperatureEx(cam(camera), 1, &t) != 0;
  const double factor = t > 23.0 ? std::pow(2.0, (t - 23.0) / 8.0) : 1.0;
  for (int i = 0; i < 4; ++i) m_nT[i] = static_cast<uint16_t>(static_cast<int32_t>(m_nRef[i] * factor));
  m_nT[4] = m_nDarkThLM;
  m_nT[5] = m_nDarkThL;
}

int CJig_QZ470BWDetectAndSetPixelDefects::Jig_MakeDefectPicUpList(uint16_t* image) {
  // Thresholds of a temperature the camera did not tell would pick up the
  // wrong pixels, and the list goes into the camera.
  if (!m_bTemperatureRead) return 0;
  static constexpr std::size_t kLimits[6] = {125, 125, 125, 255, 999, 999};
  for (auto& rank : m_ranks) rank.clear();
  m_neighbours.clear();
  for (int32_t y = m_lTop; y <= m_lBottom && y < m_lHeight; ++y) {
    for (int32_t x = m_lLeft; x <= m_lRight && x < m_lWidth; ++x) {
      const uint16_t v = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_lWidth) + static_cast<std::size_t>(x)];
      int rank = -1;
      for (int r = 0; r < 6 && rank < 0; ++r)
        if (v >= m_nT[r] && (r == 0 || v < m_nT[r - 1])) rank = r;
      if (rank < 0) continue;
      if (m_ranks[rank].size() >= kLimits[rank]) return 0;
      m_ranks[rank].push_back({x, y, rank + 1, rank + 2, 0, 0, 0, v});
    }
  }
  static constexpr int kAround[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
  static constexpr int kHowMany[3] = {8, 4, 2};
  for (int r = 0; r < 3; ++r) {
    for (const auto& p : m_ranks[r]) {
      for (int k = 0; k < kHowMany[r]; ++k) {
        // The neighbour list keeps to its room: more fails like a full rank.
        if (m_neighbours.size() >= kNeighbourRoom) return 0;
        m_neighbours.push_back({p.x + kAround[k][0], p.y + kAround[k][1], 7, 0, 0, 0, 0, 0});
      }
    }
  }
  return 1;
}

int CJig_QZ470BWDetectAndSetPixelDefects::GetExpInsideDefectData(void* camera) {
  m_registered.clear();
  uint16_t header[8] = {};
  if (CAM_EST_GetEepromDataEx(cam(camera), 1, m_nBrightCountAddress, 8, header) != 1) return 0;
  int64_t n = header[0] & 0x3FF;
  for (int i = 1; i < 8; ++i) n += header[i] & 0xFFF;
  const auto unpack = [](const uint16_t* w) {
    DefectEntry470 e;
    e.x = w[0] & 0x7FF;
    e.code = (w[0] >> 11) & 7;
    e.lump2 = (w[0] >> 14) & 3;
    e.y = w[1] & 0x7FF;
    e.lump4 = (w[1] >> 11) & 0xF;
    e.fresh = (w[1] >> 15) & 1;
    e.kind = classOfCode(e.code);
    return e;
  };
  const auto noTest = [](const CTestDetectDefect&, int32_t, DefectEntry470*) { return 0; };
  if (!readRegisteredEntries(camera, nullptr, n, kRegisteredRoom, m_nDefectDataStart, 2, noTest, unpack, &m_registered))
    return 0;
  for (int i = 0; i < 8; ++i) m_header[i] = header[i];
  return 1;
}

void CJig_QZ470BWDetectAndSetPixelDefects::recount() {
  for (uint16_t& word : m_header) word = 0;
  for (const auto& e : m_registered) {
    if (isEmpty(e)) continue;
    const bool fresh = e.fresh == 1;
    if (e.kind == 8) ++m_header[0];
    else if (e.kind >= 1 && e.kind <= 4) ++m_header[fresh ? 4 : 1];
    else if (e.kind == 5) ++m_header[fresh ? 5 : 2];
    else if (e.kind == 6 && !fresh) ++m_header[3];
    else if (e.kind == 7) ++m_header[fresh ? 6 : 7];
  }
}

int CJig_QZ470BWDetectAndSetPixelDefects::ComparisonTodayDefectAndGetExpData() {
  std::erase_if(m_registered, [](const DefectEntry470& e) { return e.kind == 5 && e.fresh == 1; });
  int32_t w = 0;
  int32_t m4 = 0;
  const int32_t counts123 = static_cast<int32_t>(m_ranks[0].size() + m_ranks[1].size() + m_ranks[2].size());
  const int32_t count4 = static_cast<int32_t>(m_ranks[3].size());
  auto findIn = [](std::vector<DefectEntry470>& list, const DefectEntry470& r) {
    for (auto& p : list)
      if (!isEmpty(p) && p.x == r.x && p.y == r.y) return &p;
    return static_cast<DefectEntry470*>(nullptr);
  };
  for (auto& r : m_registered) {
    for (int rank = 0; rank < 3 && !isEmpty(r); ++rank) {
      if (DefectEntry470* p = findIn(m_ranks[rank], r)) {
        if (r.kind >= 1 && r.kind <= rank + 1) {
          *p = DefectEntry470{};
          ++w;
        } else {
          r = DefectEntry470{};
        }
      }
    }
    if (isEmpty(r)) continue;
    if (DefectEntry470* p = findIn(m_ranks[3], r)) {
      *p = DefectEntry470{};
      ++m4;
    }
    if (DefectEntry470* p = findIn(m_ranks[4], r)) *p = DefectEntry470{};
    if (DefectEntry470* p = findIn(m_neighbours, r)) *p = DefectEntry470{};
  }
  std::erase_if(m_registered, isEmpty);
  for (auto& rank : m_ranks) std::erase_if(rank, isEmpty);
  std::erase_if(m_neighbours, isEmpty);
  recount();
  const int32_t d = counts123 - w;
  const int32_t e = d + count4 - m4;
  if (e > 16) m_ranks[3].clear();
  if (d > 64) return 0;
  const int32_t total = e + m_header[4] + m_header[6];
  if (total > 128) return 0;
  const auto neighbours = static_cast<int32_t>(m_neighbours.size());
  if (total + neighbours > 128) {
    m_neighbours.clear();
    m_ranks[4].clear();
  } else if (total + neighbours + static_cast<int32_t>(m_ranks[4].size()) > 128) {
    m_ranks[4].clear();
  }
  for (int rank = 0; rank < 5; ++rank)
    for (auto p : m_ranks[rank]) {
      p.fresh = 1;
      m_registered.push_back(p);
    }
  for (auto p : m_neighbours) {
    p.fresh = 1;
    m_registered.push_back(p);
  }
  recount();
  return 1;
}

void CJig_QZ470BWDetectAndSetPixelDefects::Jig_AfterCircumference_LumpCheck() {
  struct Sides {
    bool up = false, down = false, right = false, left = false;
  };
  auto sides = [&](const DefectEntry470& e, auto accept) {
    Sides s;
    for (const auto& c : m_registered) {
      if (!accept(c.kind)) continue;
      s.up = s.up || (c.x == e.x && c.y == e.y - 1);
      s.down = s.down || (c.x == e.x && c.y == e.y + 1);
      s.right = s.right || (c.x == e.x + 1 && c.y == e.y);
      s.left = s.left || (c.x == e.x - 1 && c.y == e.y);
    }
    return s;
  };
  auto lump2Of = [](const Sides& s) {
    if ((s.down || s.right) && !s.up && !s.left) return 1;
    if ((s.up || s.left) && !s.down && !s.right) return 2;
    return 3;
  };
  for (auto& e : m_registered) {
    if (e.kind < 1 || e.kind > 5 || e.fresh != 1) continue;
    const Sides two = sides(e, [](int k) { return (k >= 1 && k <= 4) || k == 8; });
    e.lump2 = lump2Of(two);
    const auto inFour = [](int k) { return (k >= 1 && k <= 4) || k == 7 || k == 8; };
    const Sides four = sides(e, inFour);
    int counted = 0;
    bool upLeft = false, upRight = false, downRight = false, downLeft = false;
    for (const auto& c : m_registered) {
      if (!inFour(c.kind)) continue;
      const int dx = c.x - e.x;
      const int dy = c.y - e.y;
      if ((dx == 0 && dy == 0) || dx < -1 || dx > 1 || dy < -1 || dy > 1) continue;
      if ((c.kind >= 1 && c.kind <= 3) || c.kind == 7) ++counted;
      upLeft = upLeft || (dx == -1 && dy == -1);
      upRight = upRight || (dx == 1 && dy == -1);
      downRight = downRight || (dx == 1 && dy == 1);
      downLeft = downLeft || (dx == -1 && dy == 1);
    }
    if (counted == 0) {
      e.lump4 = lump2Of(four);
      continue;
    }
    const int mask = (four.up ? 8 : 0) | (four.down ? 4 : 0) | (four.right ? 2 : 0) | (four.left ? 1 : 0);
    // U D R L -> lump4
    static constexpr int kTable[16] = {3, 2, 1, 8, 1, 9, 1, 6, 2, 2, 10, 4, 11, 5, 7, 15};
    int lump = kTable[mask];
    if (mask == 15) {
      const bool rising = upRight || downLeft;
      const bool falling = upLeft || downRight;
      lump = rising && falling ? 14 : (rising ? 12 : (falling ? 13 : 15));
    }
    e.lump4 = lump;
  }
}

int CJig_QZ470BWDetectAndSetPixelDefects::WriteExpDefectData(void* camera) {
  uint16_t header[8];
  for (int i = 0; i < 8; ++i) header[i] = m_header[i];
  if (CAM_EST_SetEepromDataEx(cam(camera), 1, m_nBrightCountAddress, 8, header) != 1) return 0;
  uint32_t address = m_nDefectDataStart;
  for (const auto& e : m_registered) {
    if (isEmpty(e)) continue;
    uint16_t words[2] = {static_cast<uint16_t>((e.x & 0x7FF) | (e.code & 7) << 11 | (e.lump2 & 3) << 14),
                         static_cast<uint16_t>((e.y & 0x7FF) | (e.lump4 & 0xF) << 11 | (e.fresh & 1) << 15)};
    if (CAM_EST_SetEepromDataEx(cam(camera), 1, address, 2, words) != 1) return 0;
    address += 2;
  }
  return 1;
}
