// Log lines of the region controllers: only while the SDK log is on, with
// [AppInfo] and the operation's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/roicontrollerqz420.h"
#include "controllers/roicontrollerqz650.h"
#include "entry/sdkframe.h"
#include "logkit/logkit.h"

namespace {

std::vector<logkit::Record> traceLines() {
  std::vector<logkit::Record> out;
  for (const auto& r : logkit::captured())
    if (r.channel == "trace") out.push_back(r);
  return out;
}

bool hasLine(const std::vector<logkit::Record>& lines, const std::wstring& source, const std::wstring& text) {
  for (const auto& r : lines)
    if (r.category == L"[AppInfo]" && r.source == source && r.text == text) return true;
  return false;
}

void drive() {
  ROIControllerQZ420 usb;
  usb.SetROI(nullptr);
  usb.SetDraftThreshold(-1);
  CROIControllerQZ650 pci;
  const tagCAM_RECTANGLE_EX zero{};
  pci.SetROI(&zero);  // refused: no image size yet
  const tagSNK_IMAGESIZE size{5, 5};  // above the maximum of 0 x 0
  pci.SetImageSizeApp(&size);
  pci.GetCovertedDevRoi(nullptr, &size);
  pci.SetAeRegion(nullptr);
  pci.GetWbAreaOnRegister(nullptr);
  tagSNK_RECT out{};
  const tagSNK_RECT in{};
  pci.CovertRectFromOrgToApp(&out, &in, &size);
  pci.CovertRectFromAppToOrg(nullptr, &in, &size);  // refused: nowhere to write
  tagCAM_RECTANGLE_EX rect{};
  pci.SubRoiOriginFromAppRect(&rect);
}

TEST(RoiControllerLog, LinesOnlyWhileTheLogIsOn) {
  logkit::startCapture();
  g_OutputLog = 0;
  drive();
  EXPECT_TRUE(traceLines().empty());

  g_OutputLog = 1;
  drive();
  g_OutputLog = 0;
  const auto lines = traceLines();
  logkit::stopCapture();
  const struct {
    const wchar_t* source;
    const wchar_t* text;
  } expected[] = {
      {L"ROIControllerQZ420::SetROI", L"ROIControllerQZ420::SetROI Invalid Parameter\n"},
      {L"ROIControllerQZ420::CheckDraftThreshold", L"ROIControllerQZ420::CheckDraftThreshold iDraftThreshold:-1\n"},
      {L"ROIControllerQZ420::SetDraftThreshold", L"ROIControllerQZ420::SetDraftThreshold iDraftThreshold:-1\n"},
      {L"CROIControllerQZ650::SetROI", L"CROIControllerQZ650::SetROI Start\n"},
      {L"ROIControllerQZ420::CheckSnkRectRange",
       L"ROIControllerQZ420::CheckSnkRectRange m_kImageSizeApp uWidth:0 uHeight:0\n"},
      {L"CROIControllerQZ650::SetImageSizeApp", L"CROIControllerQZ650::SetImageSizeApp Start\n"},
      {L"ROIControllerQZ420::CheckAppImageSize",
       L"ROIControllerQZ420::CheckAppImageSize stImageSize uWidth:5 uHeight:5\n"},
      {L"CROIControllerQZ650::SetAeRegion", L"ROIControllerQZ650::SetAeRegion Invalid Parameter\n"},
      {L"CROIControllerQZ650::GetWbAreaOnRegister", L"ROIControllerQZ650::GetWbAreaOnRegister Invalid Parameter\n"},
      {L"CROIControllerQZ650::CovertRectFromOrgToApp", L"CROIControllerQZ650::CovertRectFromOrgToApp Start\n"},
      {L"CROIControllerQZ650::CovertRectFromOrgToApp", L"CROIControllerQZ650::CovertRectFromOrgToApp End\n"},
      {L"CROIControllerQZ650::CovertRectFromAppToOrg", L"CROIControllerQZ650::CovertRectFromAppToOrg Start\n"},
      {L"CROIControllerQZ650::SubRoiOriginFromAppRect", L"CROIControllerQZ650::SubRoiOriginFromAppRect End\n"},
  };
  for (const auto& e : expected) EXPECT_TRUE(hasLine(lines, e.source, e.text)) << std::string(e.text, e.text + wcslen(e.text));
  // A refused operation writes no success line.
  EXPECT_FALSE(hasLine(lines, L"CROIControllerQZ650::SetROI", L"CROIControllerQZ650::SetROI End\n"));
  EXPECT_FALSE(
      hasLine(lines, L"CROIControllerQZ650::CovertRectFromAppToOrg", L"CROIControllerQZ650::CovertRectFromAppToOrg End\n"));
}

}  // namespace
