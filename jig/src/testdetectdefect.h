#pragma once
// Test-detect mode of the newer detectors: the registered list and a test
// image come from an input text file, the result goes to an output text file.
// Each operation opens its file, reads or writes it whole and closes it.

#include <array>
#include <cstdint>
#include <string>

// The QZ640/QZ810CL entry; the flag fields hold 0 or 1.
struct DefectEntry11 {
  int32_t x = 0;
  int32_t y = 0;
  int32_t kind = 0;
  int32_t bit12 = 0;
  int32_t bit13 = 0;
  int32_t bit14 = 0;
  int32_t bit15 = 0;
  int32_t dir = 0;
  int32_t pair = 0;
  int32_t lone = 0;
  int32_t level = 0;
};
using DefectEntry9 = std::array<int32_t, 9>;  // QZ810BW
using DefectEntry8 = std::array<int32_t, 8>;  // QZ650

// The QZ660's list record and counted list.
struct DefectListRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t kind = 0;
  uint16_t level = 0;
  uint16_t unused = 0;
};
inline constexpr uint32_t kDefectListRoom = 51752;
struct DefectList {
  uint32_t count = 0;
  DefectListRecord records[kDefectListRoom];
};

class CTestDetectDefect {
 public:
  CTestDetectDefect(const char* inputFile, const char* outputFile)
      : m_strInputFile(inputFile), m_strOutputFile(outputFile) {}
  virtual ~CTestDetectDefect() = default;

  int GetRegisteredDefectCount(int32_t* bright, int32_t* dark, int32_t* darkLong1, int32_t* darkLong2) const;
  int GetRegisteredDefectCountEx(int32_t* bright, int32_t* dark, int32_t* darkLong1, int32_t* darkLong2,
                                 int32_t* darkLong3, int32_t* darkLong4, int32_t* darkLong5) const;
  int GetRegisteredDefect(int32_t number, DefectEntry11* entry) const;
  int GetRegisteredDefectBW(int32_t number, DefectEntry9* entry) const;
  int GetRegisteredDefectEx(int32_t number, DefectEntry8* entry) const;
  // Sets the image to 0 and each listed pixel inside it to its value.
  int GetAfterDefectMap(uint16_t* image, int32_t width, int32_t height) const;
  // which 1: every record but the "AFT" ones; 0: every record but the "REG" ones.
  int ReadDefectList(DefectList* list, int32_t which) const;
  int GetAfterDefectListMap(uint16_t* image, int32_t width, int32_t height) const;

  // counts: Bright, Dark, DarkLong1, DarkLong2, After; entries: their sum.
  int WriteResultDefect(const int32_t* counts, const DefectEntry11* entries) const;
  int WriteResultDefectBW(const int32_t* counts, const DefectEntry9* entries) const;
  // counts: Bright, Dark, DarkLong1 to DarkLong5, After.
  int WriteResultDefectEx(const int32_t* counts, const DefectEntry8* entries) const;
  int WriteAfterDefectList(const DefectList* list) const;

 private:
  // Finds the value text (a, b, c, d) of registered entry `number`.
  bool findRegistered(int32_t number, std::array<int32_t, 4>* values) const;
  int readCounts(const char* const* keys, int32_t* const* counts, int n) const;

  std::string m_strInputFile;
  std::string m_strOutputFile;
};
