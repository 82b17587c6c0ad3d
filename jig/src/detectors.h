#pragma once
// Pixel-defect detectors: the base with its fixed sequence of steps, and the
// per-model classes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camsdk/camapi.h"
#include "rigkit/rigkit.h"
#include "testdetectdefect.h"

// A file beside the jig library's own module.
std::filesystem::path besideLibrary(const char* name);

class CJig_DetectAndSetPixelDefects {
 public:
  CJig_DetectAndSetPixelDefects() = default;
  virtual ~CJig_DetectAndSetPixelDefects() = default;
  CJig_DetectAndSetPixelDefects(const CJig_DetectAndSetPixelDefects&) = delete;
  CJig_DetectAndSetPixelDefects& operator=(const CJig_DetectAndSetPixelDefects&) = delete;

  virtual void Jig_CalcThreshold(void* camera) = 0;
  virtual int Jig_MakeDefectPicUpList(uint16_t* image) = 0;
  virtual int ComparisonTodayDefectAndGetExpData() = 0;
  virtual int GetExpInsideDefectData(void* camera) = 0;
  virtual int WriteExpDefectData(void* camera) = 0;
  virtual void Jig_AfterCircumference_LumpCheck() = 0;

  // Removes the dark level of the centre window, then runs the steps.
  int Jig_AfterDefectCheck(void* camera, uint16_t* image, const int32_t* checkData, Jig_ProgressCallback callback,
                           void* user, int32_t value);

  void setTemperature(double temperature) { m_dTemperature = temperature; }

 protected:
  int32_t m_lLeft = 14;
  int32_t m_lTop = 12;
  int32_t m_lRight = 1381;
  int32_t m_lBottom = 1043;
  int32_t m_lWidth = 1434;
  int32_t m_lHeight = 1050;
  double m_dTemperature = 0.0;
};

// The QZ610 detector's settings, read once at construction (the QZ630, QZ640
// and QZ810 colour detectors start from it).
class CJig_QZ610DetectAndSetPixelDefects : public CJig_DetectAndSetPixelDefects {
 public:
  CJig_QZ610DetectAndSetPixelDefects();

  void Jig_CalcThreshold(void* camera) override;
  int Jig_MakeDefectPicUpList(uint16_t* image) override;
  int ComparisonTodayDefectAndGetExpData() override;
  int GetExpInsideDefectData(void* camera) override;
  int WriteExpDefectData(void* camera) override;
  void Jig_AfterCircumference_LumpCheck() override;

  static constexpr int32_t kRegisteredRoom = 4500;  // the read buffer's 18000 bytes
  static constexpr int32_t kWriteScan = 2000;

 protected:
  // Empties the entry and takes it off its class count.
  void removeEntry(std::size_t index);

  int32_t m_classCounts[5] = {};  // c0 to c4
  std::vector<DefectEntry11> m_registered;
  std::vector<DefectEntry11> m_listA, m_listB, m_listC, m_listD;
  uint16_t m_nThresholdA = 0;
  uint16_t m_nThresholdB = 0;
  bool m_bTemperatureRead = false;  // the thresholds follow a temperature the camera told

  uint16_t m_nBrightCountAddress = 8192;
  uint16_t m_nDefectDataStart = 8200;
  uint16_t m_nDarkRef = 400;
  uint16_t m_nDarkThLM = 160;
  uint16_t m_nDarkThL = 64;
};

// What the newer detectors share: their INI file beside the library, the
// test-detect object when "TestDetect" is on, and the log prefix.
class DetectorFiles {
 public:
  DetectorFiles(const char* className, const char* iniFile, const char* inputFile, const char* outputFile);
  void log(const char* step, const char* text) const;
  int iniInt(const char* section, const char* key, int defaultValue) const;
  CTestDetectDefect* test() const { return m_pTest.get(); }
  const char* className() const { return m_className; }

 private:
  const char* m_className;
  std::string m_strIniFile;
  std::unique_ptr<CTestDetectDefect> m_pTest;
};

// Reads the n registered entries a header announced into the list: from the
// test object (numbered from 1), or wordsPerEntry words each from camera
// memory at dataStart in one call. A count beyond the read buffer's room is
// refused rather than read past it. False on any failure.
template <class Entry, class FromTest, class Unpack>
bool readRegisteredEntries(void* camera, CTestDetectDefect* test, int64_t n, int64_t room, int dataStart,
                           int wordsPerEntry, FromTest fromTest, Unpack unpack, std::vector<Entry>* list) {
  if (n < 0 || n > room) return false;
  if (test != nullptr) {
    for (int32_t i = 1; i <= n; ++i) {
      Entry entry{};
      if (fromTest(*test, i, &entry) == 0) return false;
      list->push_back(entry);
    }
    return true;
  }
  if (n == 0) return true;
  std::vector<uint16_t> words(static_cast<std::size_t>(n * wordsPerEntry));
  if (CAM_EST_GetEepromDataEx(static_cast<CAM_HANDLE>(camera), 1, static_cast<uint32_t>(dataStart),
                              static_cast<uint32_t>(n * wordsPerEntry), words.data()) != 1)
    return false;
  for (int64_t i = 0; i < n; ++i) list->push_back(unpack(&words[static_cast<std::size_t>(i * wordsPerEntry)]));
  return true;
}

class CJig_QZ630DetectAndSetPixelDefects : public CJig_QZ610DetectAndSetPixelDefects {
 public:
  CJig_QZ630DetectAndSetPixelDefects();
};

// The QZ640 detector; the QZ810 colour detector is the same with its own constants.
class CJig_QZ640DetectAndSetPixelDefects : public CJig_QZ610DetectAndSetPixelDefects {
 public:
  CJig_QZ640DetectAndSetPixelDefects();
  ~CJig_QZ640DetectAndSetPixelDefects() override;

  void Jig_CalcThreshold(void* camera) override;
  int Jig_MakeDefectPicUpList(uint16_t* image) override;
  int ComparisonTodayDefectAndGetExpData() override;
  int GetExpInsideDefectData(void* camera) override;
  int WriteExpDefectData(void* camera) override;
  void Jig_AfterCircumference_LumpCheck() override;
  void AfterCircumferencePixelDefectCheck();

  // Registered entries read from the camera at most (the read buffer's 18000 bytes).
  static constexpr int32_t kRegisteredRoom = 4500;
  static constexpr int32_t kRankRoom = 4096;
  static constexpr int32_t kNewPerParity = 64;

 protected:
  struct Constants {
    const char* className;
    const char* iniFile;
    const char* inputFile;
    const char* outputFile;
    int darkRef;
  };
  explicit CJig_QZ640DetectAndSetPixelDefects(const Constants& constants);

  void log(const char* step, const char* text) const;
  int iniInt(const char* section, const char* key, int defaultValue) const;
  int32_t registeredCount() const;

  Constants m_constants;
  DetectorFiles m_files;

  // Bright, Dark, DarkLong1, DarkLong2, AfterDefect; then the entries.
  int32_t m_counts[5] = {0, 0, 0, 0, 0};
  std::vector<DefectEntry11> m_list;
  std::vector<DefectEntry11> m_rankA;
  std::vector<DefectEntry11> m_rankB;
  uint16_t m_nRankA = 0;
  uint16_t m_nRankB = 0;
};

class CJig_QZ810CLDetectAndSetPixelDefects : public CJig_QZ640DetectAndSetPixelDefects {
 public:
  CJig_QZ810CLDetectAndSetPixelDefects();
};

// The QZ650: one rank, eight registered classes, 3-word entries with edge codes.
class CJig_QZ650DetectAndSetPixelDefects : public CJig_DetectAndSetPixelDefects {
 public:
  CJig_QZ650DetectAndSetPixelDefects();

  void Jig_CalcThreshold(void* camera) override;
  int Jig_MakeDefectPicUpList(uint16_t* image) override;
  int ComparisonTodayDefectAndGetExpData() override;
  int GetExpInsideDefectData(void* camera) override;
  int WriteExpDefectData(void* camera) override;
  void Jig_AfterCircumference_LumpCheck() override;
  void AfterCircumferencePixelDefectCheck();

  static constexpr int32_t kRegisteredRoom = 8192;  // the read buffer's 49152 bytes
  static constexpr int32_t kRankRoom = 32768;
  static constexpr int32_t kNewPerParity = 256;

 private:
  int32_t registeredCount() const;

  DetectorFiles m_files;
  // Bright, Dark, DarkLong1 to DarkLong5, AfterDefect; then the entries.
  int32_t m_counts[8] = {};
  std::vector<DefectEntry8> m_list;
  std::vector<DefectEntry8> m_rankA;
  uint16_t m_nRankA = 0;
};

// The QZ810 monochrome: two ranks, a lump code of the direct neighbours.
class CJig_QZ810BWDetectAndSetPixelDefects : public CJig_DetectAndSetPixelDefects {
 public:
  CJig_QZ810BWDetectAndSetPixelDefects();

  void Jig_CalcThreshold(void* camera) override;
  int Jig_MakeDefectPicUpList(uint16_t* image) override;
  int ComparisonTodayDefectAndGetExpData() override;
  int GetExpInsideDefectData(void* camera) override;
  int WriteExpDefectData(void* camera) override;
  void Jig_AfterCircumference_LumpCheck() override;
  void Jig_After_LumpCheckFor_Normal_Mode();

  static constexpr int32_t kRegisteredRoom = 4500;
  static constexpr int32_t kRankRoom = 4096;
  static constexpr int32_t kNewPerParity = 64;

 private:
  int32_t registeredCount() const;

  DetectorFiles m_files;
  int32_t m_counts[5] = {};
  std::vector<DefectEntry9> m_list;
  std::vector<DefectEntry9> m_rankA;
  std::vector<DefectEntry9> m_rankB;
  uint16_t m_nRankA = 0;
  uint16_t m_nRankB = 0;
};

// The QZ660: one threshold; the defect-correction data live in camera-data
// sets exchanged through the SDK, split by the parity of the row.
class CJig_QZ660DetectAndSetPixelDefects : public CJig_DetectAndSetPixelDefects {
 public:
  CJig_QZ660DetectAndSetPixelDefects();

  void Jig_CalcThreshold(void* camera) override;
  int Jig_MakeDefectPicUpList(uint16_t* image) override;
  int ComparisonTodayDefectAndGetExpData() override;
  int GetExpInsideDefectData(void* camera) override;
  int WriteExpDefectData(void* camera) override;
  void Jig_AfterCircumference_LumpCheck() override;

  static constexpr int32_t kNewPerParity = 1300;

 private:
  void trace(const char* method, const char* text, int line) const;
  // Reads sets firstSet and firstSet + 1 into the list; false on a failed
  // request or when they hold more than the list's room.
  bool readSets(void* camera, uint32_t firstSet, DefectList* list) const;

  DetectorFiles m_files;
  std::unique_ptr<DefectList> m_pPickUp;
  std::unique_ptr<DefectList> m_pRegistered;  // after a write: m_RegulatedPixelDefect
  uint16_t m_nThresholdA = 0;
};

// The QZ470BW entry.
struct DefectEntry470 {
  int32_t x = 0;
  int32_t y = 0;
  int32_t kind = 0;  // the class, 1 to 8
  int32_t code = 0;
  int32_t lump2 = 0;
  int32_t lump4 = 0;
  int32_t fresh = 0;
  int32_t level = 0;
};

// The QZ470BW: six ranks, a neighbour list, eight classes.
class CJig_QZ470BWDetectAndSetPixelDefects : public CJig_DetectAndSetPixelDefects {
 public:
  CJig_QZ470BWDetectAndSetPixelDefects();

  void Jig_CalcThreshold(void* camera) override;
  int Jig_MakeDefectPicUpList(uint16_t* image) override;
  int ComparisonTodayDefectAndGetExpData() override;
  int GetExpInsideDefectData(void* camera) override;
  int WriteExpDefectData(void* camera) override;
  void Jig_AfterCircumference_LumpCheck() override;

  static constexpr int32_t kRegisteredRoom = 3000;  // the read buffer's 12000 bytes
  static constexpr std::size_t kNeighbourRoom = 1000;

 private:
  void recount();

  uint16_t m_nRef[4] = {1600, 800, 400, 160};  // DarkRefH1, H2, H3, DarkRefM
  uint16_t m_nDarkThLM = 80;
  uint16_t m_nDarkThL = 32;
  uint16_t m_nBrightCountAddress = 8192;
  uint16_t m_nDefectDataStart = 8200;
  uint16_t m_nT[6] = {};  // T1, T2, T3, TM, TLM, TL
  bool m_bTemperatureRead = false;  // the thresholds follow a temperature the camera told
  uint16_t m_header[8] = {};
  std::vector<DefectEntry470> m_registered;
  std::vector<DefectEntry470> m_ranks[6];
  std::vector<DefectEntry470> m_neighbours;
};
