// The export table and what it generates: the dynamic symbols of the built
// library, the .def with the ordinals, and the version record beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "export_table.h"
#include "platform/version_info.h"

namespace {

using vision::internal::kExports;

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const auto& row : kExports) names.insert(row.name);
  return names;
}

TEST(ExportTable, FourHundredFiveNamesFourWithFlagOneThreeSharedBodies) {
  EXPECT_EQ(std::size(kExports), 405u);
  EXPECT_EQ(TableNames().size(), 405u);
  std::set<std::string> flagOne;
  std::map<std::uint32_t, std::set<std::string>> byInstance;
  for (const auto& row : kExports) {
    if (row.flag == 1) flagOne.insert(row.name);
    byInstance[row.instance].insert(row.name);
  }
  EXPECT_EQ(flagOne, (std::set<std::string>{"VISION_Library_Close", "VISION_Library_GetLastError",
                                            "VISION_Library_Initialize", "VISION_Library_IsInitialized"}));
  ASSERT_EQ(byInstance.size(), 402u);
  EXPECT_EQ(byInstance.begin()->first, 1u);
  EXPECT_EQ(byInstance.rbegin()->first, 402u);
  std::set<std::set<std::string>> shared;
  for (const auto& [instance, names] : byInstance)
    if (names.size() > 1) shared.insert(names);
  EXPECT_EQ(shared, (std::set<std::set<std::string>>{
                        {"VISION_CommandNode_WaitUntilDone", "VISION_CommandNode_WaitUntilDoneInfinite"},
                        {"VISION_DataStream_StartAcquisition", "VISION_DataStream_StartAcquisitionInfinite"},
                        {"VISION_DeviceDescriptor_GetIsOpenable", "VISION_DeviceDescriptor_GetIsOpenableExclusive"}}));
}

TEST(ExportTable, OrdinalsFollowTheByteOrderOfTheNames) {
  std::vector<std::string> named;
  for (const auto& row : kExports)
    if (row.ordinal < 800) named.push_back(row.name);
  std::sort(named.begin(), named.end());
  ASSERT_EQ(named.size(), 403u);
  for (const auto& row : kExports) {
    SCOPED_TRACE(row.name);
    const auto place = std::find(named.begin(), named.end(), row.name);
    if (place == named.end())
      EXPECT_TRUE((std::string(row.name) == "VISION_BufferChunk_Destruct" && row.ordinal == 807) ||
                  (std::string(row.name) == "VISION_BufferPart_Destruct" && row.ordinal == 808));
    else
      EXPECT_EQ(row.ordinal, static_cast<std::uint32_t>(place - named.begin() + 1));
  }
}

// Every argument list names the parameters, in their order.
TEST(ExportTable, ArgumentsMatchTheParameters) {
  for (const auto& row : kExports) {
    SCOPED_TRACE(row.name);
    std::string params = row.parameters, args = row.arguments;
    std::string rebuilt = "(";
    size_t start = 1;
    while (start < params.size() - 1) {
      size_t end = params.find(',', start);
      if (end == std::string::npos) end = params.size() - 1;
      const std::string one = params.substr(start, end - start);
      const size_t nameStart = one.find_last_of(" *") + 1;
      if (rebuilt.size() > 1) rebuilt += ", ";
      rebuilt += one.substr(nameStart);
      start = end + 1;
    }
    rebuilt += ")";
    EXPECT_EQ(rebuilt, args);
  }
}

TEST(BuiltLibrary, DynamicSymbolsAreExactlyTheTable) {
  const std::string command = std::string("nm -D --defined-only ") + VISION_LIBRARY_FILE;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    text.erase(text.find_last_not_of("\r\n") + 1);
    defined.insert(text.substr(text.find_last_of(' ') + 1));
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(defined, TableNames());
}

TEST(BuiltLibrary, DefFileCarriesTheOrdinals) {
  std::ifstream def(VISION_DEF_FILE);
  ASSERT_TRUE(def);
  std::map<std::string, std::string> ordinals;
  std::string name, ordinal;
  std::string header;
  std::getline(def, header);
  EXPECT_EQ(header, "LIBRARY qel_vision_api");
  std::getline(def, header);
  EXPECT_EQ(header, "EXPORTS");
  while (def >> name >> ordinal) ordinals[name] = ordinal;
  EXPECT_EQ(ordinals.size(), 405u);
  const std::map<std::string, std::string> expected{
      {"VISION_BooleanNode_GetValue", "@1"},    {"VISION_DataStream_AllocAndAnnounceBuffer", "@73"},
      {"VISION_Library_Close", "@256"},         {"VISION_Library_Initialize", "@261"},
      {"VISION_System_UpdateInterfaces", "@403"}, {"VISION_BufferChunk_Destruct", "@807"},
      {"VISION_BufferPart_Destruct", "@808"}};
  for (const auto& [n, o] : expected) EXPECT_EQ(ordinals[n], o) << n;
}

TEST(BuiltLibrary, VersionRecordBesideTheLibrary) {
  EXPECT_EQ(platform::readFileVersion(VISION_LIBRARY_FILE), "1.4.2.2");
}

}  // namespace
