// The exported interfaces keep their virtual order: a caller built against
// them calls by slot. Under the Itanium C++ ABI a pointer to a virtual member
// holds 1 + the slot's byte offset in the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "pixkern/transforms.h"

namespace {

template <class F>
long Slot(F member) {
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] & 1, 1u) << "not virtual";
  return static_cast<long>((words[0] - 1) / sizeof(void*));
}

TEST(InterfaceOrder, ColourTransformHas36OperationsThenItsDestructor) {
  using I = IFltColorTransform;
  const long slots[] = {
      Slot(&I::Release),          Slot(&I::Reset),          Slot(&I::SetMosaicSource), Slot(&I::SetRawOutput),
      Slot(&I::SetOutputBuffer),  Slot(&I::SetOutputBufferDirect), Slot(&I::Transform), Slot(&I::SetBinning),
      Slot(&I::GetBinning),       Slot(&I::SetShading),     Slot(&I::GetShading),      Slot(&I::SetSharpness),
      Slot(&I::GetSharpness),     Slot(&I::SetGains),       Slot(&I::GetGains),        Slot(&I::SetOffsets),
      Slot(&I::GetOffsets),       Slot(&I::SetColorMatrix), Slot(&I::GetColorMatrix),  Slot(&I::SetGamma),
      Slot(&I::GetGamma),         Slot(&I::SetContrast),    Slot(&I::GetContrast),     Slot(&I::SetContrastPivot),
      Slot(&I::GetContrastPivot), Slot(&I::SetBrightness),  Slot(&I::GetBrightness),   Slot(&I::SetCmsTransform),
      Slot(&I::GetCmsTransform),  Slot(&I::SetColorCorrection), Slot(&I::GetColorCorrection),
      Slot(&I::SetCmsOnMosaic),   Slot(&I::GetCmsOnMosaic), Slot(&I::Run),             Slot(&I::SetThreading),
      Slot(&I::GetThreading)};
  for (long i = 0; i < static_cast<long>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i);
  EXPECT_EQ(std::size(slots), 36u);
}

TEST(InterfaceOrder, GrayTransformHas23OperationsThenItsDestructor) {
  using I = IFltGrayTransform;
  const long slots[] = {Slot(&I::Release),       Slot(&I::Reset),         Slot(&I::SetSource),
                        Slot(&I::SetDestination), Slot(&I::Run),          Slot(&I::SetBinning),
                        Slot(&I::GetBinning),    Slot(&I::SetSharpness),  Slot(&I::GetSharpness),
                        Slot(&I::SetGain),       Slot(&I::GetGain),       Slot(&I::SetOffset),
                        Slot(&I::GetOffset),     Slot(&I::SetGamma),      Slot(&I::GetGamma),
                        Slot(&I::SetContrast),   Slot(&I::GetContrast),   Slot(&I::SetContrastPivot),
                        Slot(&I::GetContrastPivot), Slot(&I::SetBrightness), Slot(&I::GetBrightness),
                        Slot(&I::SetToneCurve),  Slot(&I::GetToneCurve)};
  for (long i = 0; i < static_cast<long>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i);
}

TEST(InterfaceOrder, SourcesAndOutputs) {
  EXPECT_EQ(Slot(&IFltRawDataSource::Release), 0);
  EXPECT_EQ(Slot(&IFltRawDataSource::Clone), 1);
  EXPECT_EQ(Slot(&IFltRawDataSource::IsShareable), 2);
  EXPECT_EQ(Slot(&IFltRawDataSource::GetRows), 3);
  EXPECT_EQ(Slot(&IFltRawDataSource::GetSize), 4);
  // The destructor takes two entries here (complete and deleting), 5 and 6.
  EXPECT_EQ(Slot(&IFltMosaicDataSource::SetPlanes), 7);
  EXPECT_EQ(Slot(&IFltMosaicDataSource::SetData), 8);
  EXPECT_EQ(Slot(&IFltSplitDataSource::SetPlanes), 7);
  EXPECT_EQ(Slot(&IFltPackedDataSource::SetData), 7);
  EXPECT_EQ(Slot(&IFltRawDataOutput::Release), 0);
  EXPECT_EQ(Slot(&IFltRawDataOutput::WriteRows), 1);
  EXPECT_EQ(Slot(&IFltRawDataOutput::GetSize), 2);
  EXPECT_EQ(Slot(&IFltMosaicDataOutput::SetPlanes), 5);
  EXPECT_EQ(Slot(&IFltMosaicDataOutput::SetData), 6);
  EXPECT_EQ(Slot(&IFltSplitDataOutput::SetPlanes), 5);
}

}  // namespace
