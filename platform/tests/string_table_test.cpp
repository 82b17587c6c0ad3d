#include <gtest/gtest.h>

#include "platform/module.h"
#include "platform/string_table.h"

namespace {

TEST(StringTable, BlocksOf16ByLanguage) {
  int anchor = 0;
  const platform::ModuleHandle module = &anchor;  // any distinct key
  platform::registerStringTable(module, 1031,
                                {{1, 1033, L"one"}, {15, 1033, L"fifteen"}, {16, 1033, L"sixteen"}, {1, 1031, L"eins"}});
  auto block = platform::findStringBlock(module, 1, 1033);
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)[1], L"one");
  EXPECT_EQ((*block)[15], L"fifteen");
  EXPECT_EQ((*block)[0], L"");
  EXPECT_EQ((*platform::findStringBlock(module, 2, 1033))[0], L"sixteen");
  EXPECT_EQ((*platform::findStringBlock(module, 1, 0))[1], L"eins");  // default language
  EXPECT_FALSE(platform::findStringBlock(module, 2, 1031));
  EXPECT_FALSE(platform::findStringBlock(module, 1, 1036));
  platform::unregisterStringTable(module);
  EXPECT_FALSE(platform::findStringBlock(module, 1, 1033));
}

TEST(ModuleHandle, SameForEveryAddressOfAModule) {
  const auto a = platform::moduleHandleOf(reinterpret_cast<const void*>(&platform::moduleFileName));
  const auto b = platform::moduleHandleOf(reinterpret_cast<const void*>(&platform::programFolder));
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(platform::modulePathOf(a), platform::modulePathOf(reinterpret_cast<const void*>(&platform::programFolder)));
}

}  // namespace
