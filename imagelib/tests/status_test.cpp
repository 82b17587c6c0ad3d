// Status texts, the module exception and its trace line.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/status.h"

namespace {

using namespace pxcore::internal;

TEST(StatusCodes, TextCarriesNameAndValue) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "Success[0]"},
      {-1001, "ErrorZorpu[-1001]"},
      {-1009, "InvalidParameterZorpu[-1009]"},
      {-1016, "BufferToSmallZorpu[-1016]"},
      {-1022, "BusyZorpu[-1022]"},
      {-10000, "CustomIdZorpu[-10000]"},
      {1, "Error[1]"},
      {4, "BufferToSmall[4]"},
      {8, "ImageFormatInterpretationError[8]"},
      {-1023, "Unknown[-1023]"},
      {9, "Unknown[9]"},
      {-2, "Unknown[-2]"},
      {42, "Unknown[42]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImgStatusCodeToString(static_cast<ImgStatusCode>(c.value)), c.text);
}

TEST(ModuleExceptionTest, WhatTextLeavesLocationOut) {
  ModuleException e(ImgStatusCode::InvalidArgument, 9003, "somewhere()@1", "");
  EXPECT_STREQ(e.what(), "error: type=InvalidArgument[5], module_id=9003, txt=");
  EXPECT_EQ(e.Location(), "somewhere()@1");
  ModuleException copy = e;
  EXPECT_EQ(copy.ModuleId(), 9003);
  EXPECT_EQ(copy.Status(), ImgStatusCode::InvalidArgument);
  const std::runtime_error& base = copy;
  EXPECT_STREQ(base.what(), e.what());
}

TEST(TraceLine, ModuleFieldIsTwentyWideAndLevelIndents) {
  EXPECT_EQ(FormatTraceLine("msg", "pxcore_processing", 0), "|X| pxcore_processing   | msg\n");
  EXPECT_EQ(FormatTraceLine("msg", "pxcore_buffer", 2), "|X| pxcore_buffer       |         msg\n");
  EXPECT_EQ(FormatTraceLine("m", "a_module_text_longer_than_20", 0),
            "|X| a_module_text_longer_than_20| m\n");
}

TEST(TraceLine, EveryRaiseWritesExactlyOneLineToTheDebugChannel) {
  std::mutex m;
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& l) {
    std::lock_guard lock(m);
    lines.push_back(l);
  });
  ModuleException e = MakeBufferException(
      ImgStatusCode::ResourceExhaustedZorpu,
      Location("img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@", 121),
      "Buffer pool exhausted! (Reached buffer limit)");
  SetTraceSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "|X| pxcore_buffer       | Exception (status=ResourceExhaustedZorpu[-1020], "
            "location=img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@121, "
            "txt=Buffer pool exhausted! (Reached buffer limit))\n");
  EXPECT_STREQ(e.what(),
               "error: type=ResourceExhaustedZorpu[-1020], module_id=9005, txt=Buffer pool "
               "exhausted! (Reached buffer limit)");
}

TEST(ModuleIds, EachBuilderUsesItsModule) {
  const struct {
    ModuleException (*make)(ImgStatusCode, const std::string&, const std::string&);
    uint16_t id;
    const char* text;
  } cases[] = {{MakeDefaultException, 9000, "pxcore_Default"},
               {MakeIoException, 9001, "pxcore_io"},
               {MakeProcessingException, 9003, "pxcore_processing"},
               {MakePixelException, 9004, "pxcore_pixel"},
               {MakeBufferException, 9005, "pxcore_buffer"},
               {MakePipelineException, 9006, "pxcore_pipeline"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.make(ImgStatusCode::Error, "x()@1", "t").ModuleId(), c.id);
    EXPECT_STREQ(ModuleText(static_cast<ModuleId>(c.id)), c.text);
  }
}

}  // namespace
