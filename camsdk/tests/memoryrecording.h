#pragma once
// A memory-mode recording into a buffer of a few slots: the buffer, and the
// check that the channel's count and the file hold exactly the frames the
// application was told were recorded.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "camsdk/camapi.h"
#include "moviereader.h"

namespace memoryrecording {

// Room for `slots` frames of width x height (BGR rows and a word each) and half another.
inline std::vector<unsigned char> buffer(int width, int height, int slots) {
  const std::size_t slot = std::size_t(width) * 3 * height + 4;
  return std::vector<unsigned char>(slot * slots + slot / 2);
}

inline void expectFileHoldsTheReportedFrames(CAM_HANDLE camera, uint32_t channel, const std::string& file, int width,
                                             int height, int slots, std::size_t reported) {
  uint32_t queued = 0, dropped = 0;
  tagCAM_DISK_SIZE_EX bytes{};
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera, 1, channel, &queued, &dropped, &bytes), 1);
  EXPECT_EQ(queued, static_cast<uint32_t>(slots));
  const auto movie = moviereader::read(file, false);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(std::make_pair(movie.width, movie.height), std::make_pair(width, height));
  EXPECT_EQ(reported, static_cast<std::size_t>(slots));
  EXPECT_EQ(movie.videoPts.size(), reported) << "frames reported recorded are not the frames in the file";
}

}  // namespace memoryrecording
