// Simulated board: pixel-defect lists kept in per-model settings files below
// RIGKIT in the working directory.
#include <cstdio>
#include <string>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "platform/ini.h"

namespace {

struct Field {
  const char* key;
  int shift;
  int bits;
};

// Key layout of one defect's two words, and of the counts, by sensor kind.
struct Layout {
  Field first[5];
  Field second[4];
  int firstCount, secondCount;
  Field counts[8];
  int countCount;
};

const Layout kMonochrome = {
    {{"XPosition", 0, 11}, {"T0", 11, 1}, {"T1", 12, 1}, {"T2", 13, 1}, {"T34", 14, 2}},
    {{"YPosition", 0, 11}, {"K0to3", 11, 4}, {"K4", 15, 1}},
    5,
    3,
    {{"BrightccdCnt", 0, 10}, {"DarkccdCnt", 0, 12}, {"DarkLongTime1Cnt", 0, 12}, {"DarkLongTime2Cnt", 0, 12},
     {"AfterDarkCnt", 0, 12}, {"AfterDarkLongTime1Cnt", 0, 12}, {"AfterHighModeDarkCnt", 0, 12},
     {"HighModeDarkCnt", 0, 12}},
    8};

const Layout kColour = {
    {{"XPosition", 0, 12}, {"T0", 12, 1}, {"T1", 13, 1}, {"T2", 14, 1}, {"T3", 15, 1}},
    {{"YPosition", 0, 12}, {"K01", 12, 2}, {"K2", 14, 1}, {"K3", 15, 1}},
    5,
    4,
    {{"brightccdCnt", 0, 16}, {"ndarkCnt", 0, 16}, {"ldarkccd1Cnt", 0, 16}, {"ldarkccd2Cnt", 0, 16},
     {"adarkCnt", 0, 16}},
    5};

std::filesystem::path defectFile(int model) {
  // The second sensor of the QZ810 has no file of its own upstream; it gets one here.
  static const char* const kNames[] = {"QZ610", "QZ470BW", "QZ620", "QZ630", "QZ640", "QZ810CL", "QZ810CL2"};
  if (model < 0 || model > 6) model = 0;
  return std::filesystem::path("RIGKIT") / (std::string(kNames[model]) + "PixelDefects.ini");
}

void writeFields(const std::filesystem::path& file, const std::string& section, const Field* fields, int count,
                 uint16_t word) {
  for (int f = 0; f < count; ++f) {
    const int value = (word >> fields[f].shift) & ((1 << fields[f].bits) - 1);
    platform::ini::writeString(file, section, fields[f].key, std::to_string(value));
  }
}

uint16_t readFields(const platform::ini::Document& file, const std::string& section, const Field* fields, int count) {
  uint32_t word = 0;
  for (int f = 0; f < count; ++f) {
    const int value = file.getInt(section, fields[f].key, 0);
    word |= (static_cast<uint32_t>(value) & ((1u << fields[f].bits) - 1)) << fields[f].shift;
  }
  return static_cast<uint16_t>(word);
}

}  // namespace

void CCameraBoardQZSimulator::WritePixelDefects(uint16_t address, const uint16_t* words, long count) {
  // Up to nine keys a word: a lock held elsewhere is waited for once for them all.
  const platform::ini::SettingsOperation settings("Pixel defect write");
  const int model = m_nModelIndex;
  const Layout& layout = (model == 1 || model == 6) ? kMonochrome : kColour;
  const auto file = defectFile(model);
  if (address == 0x2000) {
    for (long i = 0; i < count && i < layout.countCount; ++i)
      writeFields(file, "PixelDefectCnt", &layout.counts[i], 1, words[i]);
    return;
  }
  if (address < 0x2008 || address > 0x27D8) return;
  for (long i = 0; i < count; ++i) {
    const long number = i / 2 + (address - 0x2008) / 2 + 1;
    const std::string section = "PixelDefect_" + std::to_string(number);
    if (i % 2 == 0)
      writeFields(file, section, layout.first, layout.firstCount, words[i]);
    else
      writeFields(file, section, layout.second, layout.secondCount, words[i]);
  }
}

void CCameraBoardQZSimulator::ReadPixelDefects(uint16_t address, uint16_t* out, long length) {
  const int model = m_nModelIndex;
  const Layout& layout = (model == 1 || model == 6) ? kMonochrome : kColour;
  // One reading of the file for every field asked: a read of many defects asks thousands.
  const platform::ini::Document file(defectFile(model));
  if (address == 0x2000) {
    for (int i = 0; i < layout.countCount; ++i)
      if (length > 2 * i + 1) out[i] = readFields(file, "PixelDefectCnt", &layout.counts[i], 1);
    return;
  }
  if (address != 0x2008) return;
  for (long d = 0; d < length / 4; ++d) {
    const std::string section = "PixelDefect_" + std::to_string(d + 1);
    out[2 * d] = readFields(file, section, layout.first, layout.firstCount);
    out[2 * d + 1] = readFields(file, section, layout.second, layout.secondCount);
  }
}
