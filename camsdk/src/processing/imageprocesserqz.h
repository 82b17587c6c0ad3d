#pragma once
// CImageProcesserQZ: the image processer of the frame-grabber cameras. It turns
// the application's image settings into camera parameters sent through the
// board object, and keeps the software look-up tables the SDK applies to
// frames itself when the camera runs with a linear table. The model classes
// supply value ranges, camera codes, default table files and built-in tables.
// No lock of its own: the camera calls it from one thread at a time.

#include <cstdint>
#include <memory>

#include "boardlayer/mal_types.h"
#include "processing/imageprocessercore.h"

class CVirtualCamera;
class CCoordinatesConverterQZ;
class CErrorConverterQZ;

// The 21 table sizes and ranges a model hands its base.
struct ImageProcesserParams {
  long lHWLUTSize;
  long lLinearLUTRows;
  long lLinearLUTSize;
  long lEXPGainLUTRows;
  long lEXPGainLUTSize;
  long lEXPGainMax;
  long lDefaultLUTRows;
  long lDefaultLUTSize;
  long lSWUserLUTRows;
  long lSWUserLUTSize;
  long lSWLUTChannels;
  long lSWLUT8Size;
  long lSWLUT10Size;
  long lDefaultLUTMax;
  long lInputMin;
  long lInputMax;
  long lOutputMin;
  long lOutputMax;
  double dGammaMin;
  double dGammaMax;
  long lOutputShift;
};

class CImageProcesserQZ : public CImageProcesserCore {
 public:
  // Board parameters of the processers.
  enum : int {
    kPrm3x4Matrix = 52,
    kPrmChromaKeyMatrix = 53,
    kPrmSharpness = 54,
    kPrmLutR = 55,
    kPrmLutG = 56,
    kPrmLutB = 57,
    kPrmLutBayer = 58,
    kPrmContrast = 59,
    kPrmOBClamp = 63,
    kPrmIPSwitch = 70,
    kPrmColorLive = 73,
    kPrmColorStill = 83,
    kPrmOrientation = 85,
    kPrmProcess = 107,
    kPrmBWCoefficient = 117,
    kPrmColorSpace = 134,
  };
  static constexpr long kSWLUT12Size = 4096;
  static constexpr unsigned long kDefaultLUTFileNameSize = 516;

  // One entry of a key table: API value and hardware value.
  struct HWPARAM {
    uint32_t key;
    uint16_t value;
  };
  static const HWPARAM ms_aColorChannel[];

  ~CImageProcesserQZ() override;

  int Initialize(void* param) override;
  int SetOrientation(int flag, tagCAM_IP_ORIENTATION orientation, long angle) override;
  int GetOrientation(int flag, tagCAM_IP_ORIENTATION* orientation, long* angle) override;
  int SetSharpness(int flag, tagCAM_IP_SHARPNESS sharpness) override;
  int GetSharpness(int flag, tagCAM_IP_SHARPNESS* sharpness) override;
  int SetColor(int flag, tagCAM_IP_COLOR_MODE mode) override;
  int GetColor(int flag, tagCAM_IP_COLOR_MODE* mode) override;
  int SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetLuminanceLevel(int flag, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) override;
  int SetLut(int flag, short** blocks) override;
  int GetLut(int flag, short** blocks) override;
  int Set3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int Get3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int SetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int GetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int SetProcess(int flag, long bits) override;
  int GetProcess(int flag, long* bits) override;
  int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) override;
  // What the models of this family share: no noise reduction, no dark
  // images, no OB clamp read and no custom black-and-white weights.
  int SetNoiseReduction(int flag, tagCAM_IP_NOISE_REDUCTION mode) override;
  int GetNoiseReduction(int flag, tagCAM_IP_NOISE_REDUCTION* mode) override;
  int SetDarkImageTimes(int flag, long times) override;
  int GetDarkImageTimes(int flag, long* times) override;
  int IsDrakImageOnly() const override;
  int GetOBClamp(int flag, long* value) override;
  void SetOBCorrection(long value) override;
  void SetLUTOffset(short offset1, short offset2, short offset3) override;
  int SetLUTMode(tagE_IP_LUT_MODE mode, int force) override;
  int ExecLUTProcess(void* image, long kind, long width, long height) override;
  int SetEXPAdjustmentGainToLUT(double gain) override;
  unsigned char* GetLUT1() const override;
  short* GetLUT2() const override;
  void InitializeSWLUTforRAW(long value) override;
  int SetCustomBWCoefficient(double r, double g, double b) override;
  int GetCustomBWCoefficient(unsigned short* r, unsigned short* g, unsigned short* b) override;
  int GetCustomBWCoefficient(double* r, double* g, double* b) override;
  int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  int SetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE mode, long asymmetry, long saturation,
                          long strength) override;
  int GetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry, long* saturation,
                          long* strength) override;
  int GetAntiHalationMode2(int flag, CAM_IP_NOISE_SUPPRESSION_INFO* info, void* image, unsigned long size,
                           long kind) override;
  int SetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE mode) override;
  int GetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE* mode) override;
  int Set8ColorAdjustmentMode(int flag, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, unsigned short red,
                              unsigned short green, unsigned short blue, unsigned long phy) override;
  int SetSIABytesAChannel(int flag, long bytes) override;
  int SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int SetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override;
  int GetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override;
  int SetSIAShiftMode(int flag, tagCAM_SIA_SHIFT_MODE mode) override;
  short* GetSWDevelopLUT(int channel) override;
  short* GetSWDevelopEdgeLUT() override;
  void SetNewAsymmetryCmdFlag(int flag) override;
  int GetLastError(tagCAM_ERROR* last) override;
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override;

  /* 58 */ virtual void GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer,
                                              unsigned long size) const = 0;
  /* 59 */ virtual int IsOutsideIPContrastModeParam(tagCAM_IP_CONTRAST_MODE mode) const = 0;
  // Sharpness 0 to 2 as the codes 0, 16 and 32.
  /* 60 */ virtual int IsOutsizeIPSharpnessParam(tagCAM_IP_SHARPNESS sharpness) const;
  /* 61 */ virtual unsigned short GetIPSharpnessValueFW(tagCAM_IP_SHARPNESS sharpness) const;
  /* 62 */ virtual tagMALRESULT SetSpecifiedLut(int block) = 0;
  /* 63 */ virtual int IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const = 0;
  /* 64 */ virtual int SetSIAColorDevelopToFW(unsigned short* words, long bytes);
  /* 65 */ virtual int GetOBClampToFW(unsigned short* words, long* bytes);
  /* 66 */ virtual int SetIPSWToFW(unsigned short* words, long bytes, unsigned short index);
  /* 67 */ virtual int GetIPSWToFW(unsigned short* words, long* bytes);
  // The level's user curve, then the 8-bit table.
  /* 68 */ virtual void CalcSoftwareLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* block);
  /* 69 */ virtual int CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const = 0;
  /* 70 */ virtual void GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                                       long* bayer) const = 0;

  // The stored level record of the record's channel, channel kept.
  void GetLevelAdjustData(tagCAM_IP_LEVEL_ADJUST_EX* level) const;
  void SetLevelAdjustData(const tagCAM_IP_LEVEL_ADJUST_EX* level);
  const ImageProcesserParams& Params() const { return m_params; }
  tagE_IP_LUT_MODE LUTMode() const { return m_kLUTMode; }

  static const HWPARAM* FindKey(const HWPARAM* table, uint32_t key, uint32_t terminator);
  static const HWPARAM* FindKeyC(const HWPARAM* table, uint32_t key, uint32_t terminator);
  static const HWPARAM* FindParam(const HWPARAM* table, uint16_t value, uint32_t terminator);
  static const HWPARAM* FindParamC(const HWPARAM* table, uint16_t value, uint32_t terminator);
  // Matrix coefficient <-> the camera's 11-bit word (1/128 units, 3-bit signed integer part).
  static uint16_t ConvertToHardwareMatrixCoeff(const tagCAM_EST_DECIMAL& d);
  static tagCAM_EST_DECIMAL ConvertToSoftwareMatrixCoeff(uint16_t word);

 protected:
  // parts: board object, coordinates converter, error converter.
  CImageProcesserQZ(void** parts, const ImageProcesserParams& params);

  void SetError(tagCAM_ERROR error);
  void ConvertCameraBoardFuncError(tagMALRESULT result);
  // Request flag 0: error 7, false.
  bool RefuseFlag(int flag);
  // Request flag 0 (error 7) or a null argument (error 2): true, refused.
  bool RefuseRequest(int flag, const void* out);
  // Error 10: the model does not support the operation.
  int NotSupported();
  // False (5/1005 set) when the constructor could not allocate the tables.
  bool TablesReady();
  long ConvertIndexTo11Bit(long a, long b) const { return a * m_params.lHWLUTSize / b; }
  long ReturnIndexFrom11Bit(long a, long b) const { return a * b / m_params.lHWLUTSize; }

  // Board access; MAL_OK without a board is the caller's business.
  tagMALRESULT WriteParam(int id, unsigned short* words, long bytes);
  tagMALRESULT ReadParam(int id, unsigned short* words, long bytes);
  // Writes or reads, converting a failure; false on failure.
  bool WriteParamChecked(int id, unsigned short* words, long bytes);
  bool ReadParamChecked(int id, unsigned short* words, long bytes);
  // One element of an indexed parameter; a read whose byte count the board may change.
  bool WriteIndexedChecked(int id, unsigned short* words, long bytes, unsigned short index);
  bool ReadSizedChecked(int id, unsigned short* words, long* bytes);
  // The board's configuration must be 1 for matrices and process bits.
  bool CheckConfigured();
  static constexpr int kMatrixWords = 12;
  int SendMatrix(int flag, const tagCAM_EST_DECIMAL* coefficients, int id);
  int ReadMatrix(int flag, tagCAM_EST_DECIMAL* coefficients, int id);

  // Look-up table computation.
  int CalcSWLUT(long channel, long lHighLightRange);
  int CalcSWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* block);
  int CalcHWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX* level, int* block);
  int CreateSWLUT();
  void InitializeSWLUT();
  void InitializeSWLinearLUT(long offset);
  void DeleteSWLUT();
  void DeleteHWLUT();
  tagMALRESULT SetLinerLUTToHW();
  // Builds the hardware table blocks of the given channels and sends them:
  // the common body of the models' SetSpecifiedLut with their shift.
  tagMALRESULT SendHardwareLut(int block, int shift);

  short& LUTxel(short* table, long entry, long block) const { return table[entry + block * m_params.lHWLUTSize]; }
  short& LUTxelR(short* table, long entry) const { return LUTxel(table, entry, 0); }
  short& LUTxelG(short* table, long entry) const { return LUTxel(table, entry, 1); }
  short& LUTxelB(short* table, long entry) const { return LUTxel(table, entry, 2); }
  short& LUTxelBayer(short* table, long entry) const { return LUTxel(table, entry, 3); }
  short& LUTxelRGB(short* table, long entry) const { return LUTxel(table, entry, 4); }

  CVirtualCamera* m_pBoard;
  CCoordinatesConverterQZ* m_pCoordinatesConverter;
  CErrorConverterQZ* m_pErrorConverter;
  tagCAM_IP_ORIENTATION m_kOrientation{};
  tagCAM_IP_COLOR_MODE m_kColorMode{};
  tagCAM_IP_SHARPNESS m_kSharpness{};
  tagE_IP_LUT_MODE m_kLUTMode{};
  short* m_psDefaultLUT = nullptr;
  short* m_psHWUserLUT = nullptr;
  short* m_psHWLUT = nullptr;
  short* m_psEXPGainLUT = nullptr;
  unsigned char* m_pbySWLUT8 = nullptr;
  unsigned short* m_psSWLUT10 = nullptr;
  unsigned short* m_psSWLUT12 = nullptr;
  short* m_psLinearLUT = nullptr;
  short* m_psDefaultLUTWork = nullptr;
  short* m_psSWUserLUT = nullptr;
  short m_asLUTOffset[3] = {};
  long m_lOBCorrection = 0;
  const ImageProcesserParams m_params;
  int m_bNewAsymmetryCmd = 0;
  tagCAM_ERROR m_kLastError = kCAM_NO_ERROR;
  tagCAM_ERROR m_kDetailError = kCAM_DETAIL_NONE;
  tagCAM_IP_LEVEL_ADJUST_EX m_aLevelAdjust[4]{};
  // Each processer builds its own path: two cameras may read their files at once.
  char m_szDefaultLUTFileName[kDefaultLUTFileNameSize] = "DefaultLut610.dat";

 private:
  bool m_bTablesReady = false;
};
