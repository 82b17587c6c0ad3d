#include "testdetectdefect.h"

#include <memory>
#include <vector>

#include "jigstring.h"
#include "textfile.h"

namespace {

bool startsWith(const std::string& line, const char* key) { return line.rfind(key, 0) == 0; }

// The text after the first "=", or the whole line when there is none.
std::string valueText(const std::string& line) {
  const auto equals = line.find('=');
  return equals == std::string::npos ? line : line.substr(equals + 1);
}

// Comma-separated fields; empty ones are skipped.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) result.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return result;
}

// The first n comma-separated integers of the text; missing ones are 0.
template <std::size_t N>
std::array<int32_t, N> integers(const std::string& text) {
  std::array<int32_t, N> values{};
  const auto parts = fields(text);
  for (std::size_t i = 0; i < N && i < parts.size(); ++i) values[i] = jig::toInt(parts[i]);
  return values;
}

int bit(int32_t value, int n) { return (value >> n) & 1; }

}  // namespace

int CTestDetectDefect::readCounts(const char* const* keys, int32_t* const* counts, int n) const {
  jig::TextFile file(m_strInputFile, jig::TextFile::Mode::Read);
  if (!file.isOpen()) return 0;
  std::vector<int32_t> values(static_cast<std::size_t>(n), 0);
  std::string line;
  while (file.readLine(line)) {
    if (line.empty()) continue;
    for (int k = 0; k < n; ++k) {
      if (startsWith(line, keys[k])) {
        values[static_cast<std::size_t>(k)] = jig::toInt(valueText(line));
        break;
      }
    }
  }
  for (int k = 0; k < n; ++k) *counts[k] = values[static_cast<std::size_t>(k)];
  return 1;
}

int CTestDetectDefect::GetRegisteredDefectCount(int32_t* bright, int32_t* dark, int32_t* darkLong1,
                                                int32_t* darkLong2) const {
  static const char* const keys[] = {"RegisteredBrightDefectCnt", "RegisteredDarkDefectCnt",
                                     "RegisteredDarkLong1DefectCnt", "RegisteredDarkLong2DefectCnt"};
  int32_t* const counts[] = {bright, dark, darkLong1, darkLong2};
  return readCounts(keys, counts, 4);
}

int CTestDetectDefect::GetRegisteredDefectCountEx(int32_t* bright, int32_t* dark, int32_t* darkLong1,
                                                  int32_t* darkLong2, int32_t* darkLong3, int32_t* darkLong4,
                                                  int32_t* darkLong5) const {
  static const char* const keys[] = {"RegisteredBrightDefectCnt",    "RegisteredDarkDefectCnt",
                                     "RegisteredDarkLong1DefectCnt", "RegisteredDarkLong2DefectCnt",
                                     "RegisteredDarkLong3DefectCnt", "RegisteredDarkLong4DefectCnt",
                                     "RegisteredDarkLong5DefectCnt"};
  int32_t* const counts[] = {bright, dark, darkLong1, darkLong2, darkLong3, darkLong4, darkLong5};
  return readCounts(keys, counts, 7);
}

bool CTestDetectDefect::findRegistered(int32_t number, std::array<int32_t, 4>* values) const {
  static constexpr char kPrefix[] = "RegisteredDefect_";
  jig::TextFile file(m_strInputFile, jig::TextFile::Mode::Read);
  if (!file.isOpen()) return false;
  std::string line;
  while (file.readLine(line)) {
    if (line.empty() || !startsWith(line, kPrefix)) continue;
    const std::string digits = line.substr(sizeof kPrefix - 1, 4);
    if (jig::toInt(digits) != number) continue;
    *values = integers<4>(valueText(line));
    return true;
  }
  return false;
}

int CTestDetectDefect::GetRegisteredDefect(int32_t number, DefectEntry11* entry) const {
  std::array<int32_t, 4> v{};
  if (entry == nullptr || !findRegistered(number, &v)) return 0;
  entry->x = v[0];
  entry->y = v[1];
  entry->bit12 = bit(v[2], 0);
  entry->bit13 = bit(v[2], 1);
  entry->bit14 = bit(v[2], 2);
  entry->bit15 = bit(v[2], 3);
  entry->dir = v[3] & 3;
  entry->pair = bit(v[3], 2);
  entry->lone = bit(v[3], 3);
  return 1;
}

int CTestDetectDefect::GetRegisteredDefectBW(int32_t number, DefectEntry9* entry) const {
  std::array<int32_t, 4> v{};
  if (entry == nullptr || !findRegistered(number, &v)) return 0;
  auto& e = *entry;
  e[0] = v[0];
  e[1] = v[1];
  for (int i = 0; i < 4; ++i) e[3 + static_cast<std::size_t>(i)] = bit(v[2], i);
  e[7] = v[3];
  const int low = v[2] & 7;
  e[2] = (low == 0 || low == 2) ? 5 : (low == 4 ? 1 : 0);
  return 1;
}

int CTestDetectDefect::GetRegisteredDefectEx(int32_t number, DefectEntry8* entry) const {
  std::array<int32_t, 4> v{};
  if (entry == nullptr || !findRegistered(number, &v)) return 0;
  auto& e = *entry;
  e[0] = v[0];
  e[1] = v[1];
  e[3] = v[2];
  e[4] = v[3] & 3;
  e[5] = bit(v[3], 2);
  e[6] = bit(v[3], 3);
  return 1;
}

int CTestDetectDefect::GetAfterDefectMap(uint16_t* image, int32_t width, int32_t height) const {
  if (image == nullptr) return 0;
  jig::TextFile file(m_strInputFile, jig::TextFile::Mode::Read);
  if (!file.isOpen()) return 0;
  const std::size_t pixels = width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  for (std::size_t i = 0; i < pixels; ++i) image[i] = 0;
  std::string line;
  while (file.readLine(line)) {
    if (!startsWith(line, "AfterDefect_")) continue;
    const auto v = integers<3>(valueText(line));
    // A pixel outside the image has no place in it.
    if (v[0] < 0 || v[0] >= width || v[1] < 0 || v[1] >= height) continue;
    image[static_cast<std::size_t>(v[1]) * static_cast<std::size_t>(width) + static_cast<std::size_t>(v[0])] =
        static_cast<uint16_t>(v[2]);
  }
  return 1;
}

int CTestDetectDefect::ReadDefectList(DefectList* list, int32_t which) const {
  if (list == nullptr) return 0;
  jig::TextFile file(m_strInputFile, jig::TextFile::Mode::Read);
  if (!file.isOpen()) return 0;
  uint32_t count = 0;
  std::string line;
  while (file.readLine(line)) {
    if (line.empty()) continue;
    const auto parts = fields(line);
    if (parts.empty()) continue;
    if ((parts[0] == "AFT" && which == 1) || (parts[0] == "REG" && which == 0)) continue;
    if (parts.size() < 5) continue;
    // Records beyond the list's room are left out rather than written past it.
    if (count >= kDefectListRoom) continue;
    auto& record = list->records[count++];
    record.x = jig::toInt(parts[1]);
    record.y = jig::toInt(parts[2]);
    record.kind = jig::toInt(parts[3]);
    record.level = static_cast<uint16_t>(jig::toInt(parts[4]));
    record.unused = 0;
  }
  list->count = count;
  return 1;
}

int CTestDetectDefect::GetAfterDefectListMap(uint16_t* image, int32_t width, int32_t height) const {
  if (image == nullptr) return 0;
  auto list = std::make_unique<DefectList>();
  if (ReadDefectList(list.get(), 0) == 0) return 0;
  const std::size_t pixels = width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  for (std::size_t i = 0; i < pixels; ++i) image[i] = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto& r = list->records[i];
    if (r.x < 0 || r.x >= width || r.y < 0 || r.y >= height) continue;
    image[static_cast<std::size_t>(r.y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(r.x)] = r.level;
  }
  return 1;
}

namespace {

template <class Entry, class Values>
int writeResult(const std::string& path, const char* const* keys, int n, const int32_t* counts, const Entry* entries,
                Values values) {
  if (counts == nullptr || entries == nullptr) return 0;
  jig::TextFile file(path, jig::TextFile::Mode::Create);
  if (!file.isOpen()) return 0;
  int64_t total = 0;
  std::string text;
  for (int k = 0; k < n; ++k) {
    text += jig::format("%s=%d\n", keys[k], counts[k]);
    total += counts[k];
  }
  text += "\n";
  for (int64_t i = 0; i < total; ++i) {
    const std::array<int32_t, 4> v = values(entries[i]);
    text += jig::format("ResultDefect_%04d=%d,%d,%d,%d\n", static_cast<int>(i + 1), v[0], v[1], v[2], v[3]);
  }
  return file.write(text) ? 1 : 0;
}

const char* const kResultKeys[] = {"ResultBrightDefectCnt", "ResultDarkDefectCnt", "ResultDarkLong1DefectCnt",
                                   "ResultDarkLong2DefectCnt", "ResultAfterDefectCnt"};
const char* const kResultKeysEx[] = {"ResultBrightDefectCnt",    "ResultDarkDefectCnt",
                                     "ResultDarkLong1DefectCnt", "ResultDarkLong2DefectCnt",
                                     "ResultDarkLong3DefectCnt", "ResultDarkLong4DefectCnt",
                                     "ResultDarkLong5DefectCnt", "ResultAfterDefectCnt"};

}  // namespace

int CTestDetectDefect::WriteResultDefect(const int32_t* counts, const DefectEntry11* entries) const {
  return writeResult(m_strOutputFile, kResultKeys, 5, counts, entries, [](const DefectEntry11& e) {
    return std::array<int32_t, 4>{e.x, e.y, e.bit12 + 2 * e.bit13 + 4 * e.bit14 + 8 * e.bit15,
                                  e.dir + 4 * e.pair + 8 * e.lone};
  });
}

int CTestDetectDefect::WriteResultDefectBW(const int32_t* counts, const DefectEntry9* entries) const {
  return writeResult(m_strOutputFile, kResultKeys, 5, counts, entries, [](const DefectEntry9& e) {
    return std::array<int32_t, 4>{e[0], e[1], e[3] + 2 * e[4] + 4 * e[5] + 8 * e[6], e[7]};
  });
}

int CTestDetectDefect::WriteResultDefectEx(const int32_t* counts, const DefectEntry8* entries) const {
  return writeResult(m_strOutputFile, kResultKeysEx, 8, counts, entries, [](const DefectEntry8& e) {
    return std::array<int32_t, 4>{e[0], e[1], e[3], e[4] + 4 * e[5] + 8 * e[6]};
  });
}

int CTestDetectDefect::WriteAfterDefectList(const DefectList* list) const {
  if (list == nullptr) return 0;
  jig::TextFile file(m_strOutputFile, jig::TextFile::Mode::Create);
  if (!file.isOpen()) return 0;
  std::string text;
  const uint32_t count = list->count < kDefectListRoom ? list->count : kDefectListRoom;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& r = list->records[i];
    if (r.x == -1 && r.y == -1) continue;
    text += jig::format("AFT,%d,%d,%d,%d\n", r.x, r.y, r.kind, static_cast<int>(r.level));
  }
  return file.write(text) ? 1 : 0;
}
