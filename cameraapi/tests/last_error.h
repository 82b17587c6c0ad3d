#pragma once
// The calling thread's last error as a C caller reads it.

#include <gtest/gtest.h>

#include <string>

#include "qel_vision_api/vision_api.h"

namespace vision_test {

struct LastErrorRead {
  int32_t code = -1;
  std::string text;
};

inline LastErrorRead ReadLastError() {
  LastErrorRead read;
  size_t size = 0;
  EXPECT_EQ(VISION_Library_GetLastError(&read.code, nullptr, &size), 0);
  std::string buffer(size, '#');
  EXPECT_EQ(VISION_Library_GetLastError(&read.code, buffer.data(), &size), 0);
  EXPECT_EQ(size, buffer.size());
  read.text = buffer.c_str();
  return read;
}

// A string export's text read the two-call way; "(failed)" when either call fails.
template <class Handle, class Get>
std::string ReadString(Handle handle, Get get) {
  size_t size = 0;
  if (get(handle, nullptr, &size) != 0) return "(failed)";
  std::string text(size, '\0');
  if (get(handle, text.data(), &size) != 0) return "(failed)";
  return text.c_str();
}

}  // namespace vision_test
