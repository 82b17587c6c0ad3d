// Parameter files, the parameters an image carries, and the range check.
#include "noisereductionparam.h"
#include "qel_test_support.h"
#include "settingmoduleinfo.h"

using namespace qel;
using namespace qel::lorvan;
using namespace qeltest;

namespace {

class LorvanParam : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    dir_ = tempFolder("lorvan-param");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    LiveObjects::TearDown();
  }
  NrDc7Param read(const std::string& text) {
    const auto file = dir_ / "p.txt";
    writeText(file, text);
    CNoiseReductionParam param;
    EXPECT_EQ(param.ReadParameterFile(file.wstring().c_str()), S_OK);
    return *param.record();
  }
  // The name IsValidParam reports, or "" when the record passes.
  static std::wstring failingField(const NrDc7Param& p) {
    LogList list;
    CNrDc7Engine engine;
    engine.messages = &list;
    if (IsValidParam(&engine, &p)) return {};
    EXPECT_EQ(list.size(), 1u);
    const std::wstring prefix = L"IsValidParam: Error input param value ranger (max,min).. #";
    const auto at = list.at(0).find(prefix);
    EXPECT_EQ(list[0].rfind(L"ERROR ", 0), 0u) << "level word first";
    if (at == std::wstring::npos) return L"?";
    return list[0].substr(at + prefix.size(), list[0].size() - at - prefix.size() - 1);
  }
  static constexpr const char* kValid = "stageNum=1\npKerSize=3\n";
  std::filesystem::path dir_;
};

TEST_F(LorvanParam, FileLinesKeysAndValues) {
  const auto p = read(
      "stageNum=2\n"
      "pKerSize=3,5\n"
      " \t pNrMdlY[1] \t= 10 ,\t20 , 30\n"
      "pVarThY=-5\n"
      "pCrThCb=1,,2\n"
      "pCffc[5]=1,2,3,4,5,6,7\n"
      "pNrMdlCr[0]=1,2,3,4,5,6,7,8,9,10,11\n"
      "StageNum=3\n"          // keys are case-sensitive
      "pKerSize\n"            // no '=': skipped
      "adpcMode=2x\n");       // other characters are ignored
  EXPECT_EQ(p.cStageNum, 2);
  EXPECT_EQ(p.cKerSize[0], 3);
  EXPECT_EQ(p.cKerSize[1], 5);
  EXPECT_EQ(p.sNrMdlY[1][0], 10);
  EXPECT_EQ(p.sNrMdlY[1][1], 20);
  EXPECT_EQ(p.sNrMdlY[1][2], 30);
  EXPECT_EQ(p.sNrMdlY[1][3], 0);
  EXPECT_EQ(p.sVarThY[0], 65531);
  EXPECT_EQ(p.sCrThCb[0], 1);
  EXPECT_EQ(p.sCrThCb[1], 1);
  EXPECT_EQ(p.sCrThCb[2], 2);
  EXPECT_EQ(p.cCffc[5][5], 6);  // a seventh value has no room
  EXPECT_EQ(p.sNrMdlCr[0][8], 9);
  EXPECT_EQ(p.cAdpcMode, 2);
}

TEST_F(LorvanParam, MissingAndEmptyFiles) {
  CNoiseReductionParam param;
  EXPECT_EQ(param.ReadParameterFile(nullptr), E_INVALIDARG);
  EXPECT_EQ(param.ReadParameterFile((dir_ / "none.txt").wstring().c_str()), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() ParameterFilePath is invalid\n"));
  EXPECT_EQ(failingField(read("")), L"cStageNum");
}

TEST_F(LorvanParam, RangeCheckNamesTheFirstOffendingField) {
  const struct {
    std::string lines;
    std::wstring field;
  } cases[] = {
      {"", L""},
      {"stageNum=4\n", L"cStageNum"},
      {"stageNum=0\n", L"cStageNum"},
      {"pVarThY=-5\n", L"sVarThY"},
      {"pKerSize=4\n", L"cKerSize"},
      {"pCffc[0]=0,0,37\n", L"cCffc"},
      {"pCffy[0]=-1\n", L"cCffy"},
      {"pNrMdlCb[0]=0,0,0,0,0,0,0,0,256\n", L"sNrMdlCb"},
      {"pNrLvlGainCr=64\n", L"sNrLvlGainCr"},
      {"pCrThY=1024\n", L"sCrThY"},
      {"pCrThY=1023\n", L""},
      {"pCsFlgCb=2\n", L"cCsFlgCb"},
      {"adpcMode=3\n", L"cAdpcMode"},
      {"pSmtFlgY=1\npOriFlgCr=2\n", L"cOriFlgCr"},
      // Entries of stages beyond the count are not checked.
      {"pKerSize=3,7\npVarThY=0,999\n", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failingField(read(std::string(kValid) + c.lines)), c.field) << c.lines;
}

TEST_F(LorvanParam, ImageParametersFillTheRecord) {
  ImageHolder image(kKindBgr, 4, 4, 16, 3, 12);
  setParam(image.image, QelParam::NrStageNum, 0, {0x102});  // low byte
  setParam(image.image, QelParam::NrKerSize, 0, {3, 5, 3, 5, 3, 5, 3});
  setParam(image.image, QelParam::NrCffy, 0, {4, 2, 1, 0, 0, 0});
  setParam(image.image, QelParam::NrCffy, 1, {1, 2, 3, 4, 5, 6});
  setParam(image.image, QelParam::NrMdlCb, 2, {9, 8, 7, 6, 5, 4, 3, 2, 1});
  setParam(image.image, QelParam::NrVarThCr, 0, {7, 8});
  setParam(image.image, QelParam::NrCsFlgY, 0, {0x101});
  NrDc7Param p = zeroParam();
  ASSERT_EQ(ReadParamFromImage(image.image, p), S_OK);
  EXPECT_EQ(p.cStageNum, 2);
  EXPECT_EQ(p.cKerSize[5], 5);
  EXPECT_EQ(p.cCffy[1][5], 6);
  for (int s = 3; s < 6; ++s) EXPECT_EQ(p.cCffy[s][0], 4) << "stage 0's kernel repeated";
  EXPECT_EQ(p.sNrMdlCb[2][8], 1);
  EXPECT_EQ(p.sVarThCr[1], 8);
  EXPECT_EQ(p.cCsFlgY[0], 1);
  EXPECT_EQ(p.sNrGainY[0], 0);  // never set: stays 0

  QelPixbaseTest_DropImageParam(image.image);
  EXPECT_EQ(ReadParamFromImage(image.image, p), E_NOINTERFACE);
}

TEST_F(LorvanParam, SettingsInformationOperations) {
  CSettingModuleInfo info(L"QelLorvan64");
  std::uint32_t n = 0;
  EXPECT_EQ(info.GetTotalCount(nullptr), E_INVALIDARG);
  EXPECT_EQ(info.GetTotalCount(&n), E_FAIL);
  EXPECT_EQ(info.CheckClientName(L"anyone"), S_OK);
  EXPECT_EQ(info.SetClientName(nullptr), E_INVALIDARG);
  ASSERT_EQ(info.SetClientName(L"Cam"), S_OK);
  EXPECT_EQ(info.CheckClientName(L"Cam"), S_OK);
  EXPECT_EQ(info.CheckClientName(L"cam"), E_INVALIDARG);
  EXPECT_EQ(info.SetParamFileName(L"x", 0), E_INVALIDARG) << "no room without a count";

  const auto settings = dir_ / "s.ini";
  writeText(settings, "[NoiseReductionCmdParameterFile]\nTotalCount=1\nFileName1=" + std::string(300, 'a') + "\n");
  ASSERT_EQ(info.ReadSettingFile(settings.wstring().c_str()), S_OK);
  ASSERT_EQ(info.GetTotalCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  const wchar_t* name = nullptr;
  ASSERT_EQ(info.GetParamFileName(&name, 0), S_OK);
  EXPECT_EQ(std::wstring(name).size(), 259u);
  EXPECT_EQ(info.GetParamFileName(&name, 1), E_FAIL);
  EXPECT_EQ(info.SetParamFileName(L"b.txt", 1), E_INVALIDARG);
  ASSERT_EQ(info.SetParamFileName(L"b.txt", 0), S_OK);
  ASSERT_EQ(info.GetParamFileName(&name, 0), S_OK);
  EXPECT_EQ(std::wstring(name), L"b.txt");
  EXPECT_EQ(info.ReadSettingFile((dir_ / "none.ini").wstring().c_str()), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateNoiseReductionServiceInstance() SettingFilePath is invalid\n"));
}

}  // namespace
