// The export table and what it generates: the dynamic symbols of the built
// library, the .def with the ordinals, and the version record beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// Instances 1 to 52 and 367 to 402 and the export each one serves (the
// Infinite and Exclusive partners share theirs, checked above).
TEST(ExportTable, InstancesOneToFiftyTwoAndFromThreeSixtySevenServeTheirExports) {
  const std::vector<std::pair<std::uint32_t, std::string>> listed{
      {1, "VISION_StringNode_GetMaximumLength"}, {2, "VISION_IntegerNode_GetUnit"},
      {3, "VISION_CommandNode_WaitUntilDone"}, {4, "VISION_Interface_GetID"},
      {5, "VISION_System_GetCharacterEncoding"}, {6, "VISION_Buffer_GetYPadding"}, {7, "VISION_RegisterNode_ToNode"},
      {8, "VISION_Module_GetNodeMap"}, {9, "VISION_NodeMap_Lock"}, {10, "VISION_EventController_GetEventMaxSize"},
      {11, "VISION_BooleanNode_ToNode"}, {12, "VISION_BooleanNode_GetValue"}, {13, "VISION_Port_GetVersion"},
      {14, "VISION_FloatNode_SetValue"}, {15, "VISION_Port_GetNumURLs"}, {16, "VISION_RegisterNode_Write"},
      {17, "VISION_Node_GetNumSelectingNodes"}, {18, "VISION_InterfaceDescriptor_GetDisplayName"},
      {19, "VISION_Buffer_GetWidth"}, {20, "VISION_Interface_UpdateDevices"}, {21, "VISION_Buffer_GetTLType"},
      {22, "VISION_Library_GetLastError"}, {23, "VISION_PortURL_GetParentPort"}, {24, "VISION_Port_GetName"},
      {25, "VISION_BufferPart_GetHeight"}, {26, "VISION_IntegerNode_SetValue"},
      {27, "VISION_Buffer_GetExpectedDataSize"}, {28, "VISION_Node_GetType"}, {29, "VISION_NodeMap_FindNode"},
      {30, "VISION_PortURL_GetURL"}, {31, "VISION_DeviceDescriptor_SetMonitoringUpdateInterval"},
      {32, "VISION_Node_GetIsAccessStatusCacheable"}, {33, "VISION_BufferPart_GetDeliveredImageHeight"},
      {34, "VISION_CommandNode_GetIsDone"}, {35, "VISION_Event_GetData"}, {36, "VISION_Event_GetType"},
      {37, "VISION_Event_GetID"}, {38, "VISION_Port_GetIsReadable"}, {39, "VISION_Device_GetInfo"},
      {40, "VISION_ProducerLibrary_GetKey"},
      {41, "VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback"},
      {42, "VISION_FirmwareUpdater_Construct"}, {43, "VISION_DeviceDescriptor_AddInformationRoleToMonitoring"},
      {44, "VISION_NodeMap_InvalidateNodes"}, {45, "VISION_DataStream_GetNumBuffersAwaitDelivery"},
      {46, "VISION_InterfaceDescriptor_GetInfo"}, {47, "VISION_SystemDescriptor_GetCTIFileName"},
      {48, "VISION_Buffer_GetPixelFormat"}, {49, "VISION_Device_GetID"},
      {50, "VISION_FirmwareUpdateInformation_GetDescription"}, {51, "VISION_BufferChunk_GetID"},
      {52, "VISION_DeviceDescriptor_GetVendorName"}, {367, "VISION_System_GetParentLibrary"},
      {368, "VISION_Interface_UnregisterDeviceFoundCallback"}, {369, "VISION_Buffer_GetChunkLayoutID"},
      {370, "VISION_System_GetCTIFileName"}, {371, "VISION_InterfaceDescriptor_OpenInterface"},
      {372, "VISION_Interface_ToEventSupportingModule"}, {373, "VISION_Node_FindSelectingNode"},
      {374, "VISION_Buffer_UpdateChunks"}, {375, "VISION_DeviceDescriptor_GetKey"},
      {376, "VISION_Interface_GetInfo"},
      {377, "VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepProgressChangedCallback"},
      {378, "VISION_DataStream_GetNumUnderruns"}, {379, "VISION_DeviceDescriptor_GetParentInterface"},
      {380, "VISION_DataStream_GetID"}, {381, "VISION_Buffer_GetYOffset"},
      {382, "VISION_DeviceDescriptor_GetMonitoringUpdateInterval"}, {383, "VISION_BufferPart_GetInfo"},
      {384, "VISION_DeviceDescriptor_GetDisplayName"}, {385, "VISION_Node_ToEnumerationNode"},
      {386, "VISION_DeviceDescriptor_GetIsOpenable"}, {387, "VISION_Device_GetKey"},
      {388, "VISION_Library_GetVersionMinor"}, {389, "VISION_Library_Close"}, {390, "VISION_Node_GetCachingMode"},
      {391, "VISION_Buffer_GetIsIncomplete"}, {392, "VISION_RegisterNode_Read"},
      {393, "VISION_EnvironmentInspector_UpdateCTIPaths"}, {394, "VISION_RegisterNode_GetLength"},
      {395, "VISION_ProducerLibrary_Destruct"}, {396, "VISION_Node_GetInvalidatedNode"},
      {397, "VISION_NodeMap_StoreToFile"}, {398, "VISION_NodeMap_UpdateChunkNodes"},
      {399, "VISION_PortURL_GetFileVersionMinor"}, {400, "VISION_BufferPart_GetXOffset"},
      {401, "VISION_NodeMap_GetHasEventSupportedData"}, {402, "VISION_Buffer_GetNumChunks"}
  };
  std::map<std::string, std::uint32_t> instanceOf;
  for (const auto& row : kExports) instanceOf[row.name] = row.instance;
  ASSERT_EQ(listed.size(), 88u);
  for (const auto& [instance, name] : listed) EXPECT_EQ(instanceOf[name], instance) << name;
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

// Parameter names are also the names in the null-pointer texts: these rows
// keep the names of their export family.
TEST(ExportTable, ParameterNamesFollowTheExportFamilies) {
  const std::map<std::string, std::string> arguments{
      {"VISION_NodeMap_PollNodes", "(nodeMapHandle, elapsedTime)"},
      {"VISION_DataStream_Flush", "(dataStreamHandle, flushMode)"},
      {"VISION_DataStream_StartAcquisition", "(dataStreamHandle, startMode, numToAcquire)"},
      {"VISION_DataStream_StartAcquisitionInfinite", "(dataStreamHandle, startMode)"},
      {"VISION_RegisterNode_Read", "(registerNodeHandle, cacheUsePolicy, buffer, size)"},
      {"VISION_CategoryNode_GetSubNode", "(categoryNodeHandle, index, nodeHandle)"},
      {"VISION_Buffer_GetChunkLayoutID", "(bufferHandle, chunkLayoutId)"},
      {"VISION_DataStream_GetNumUnderruns", "(dataStreamHandle, numUnderruns)"},
      {"VISION_DataStream_AnnounceBuffer",
       "(dataStreamHandle, buffer, bufferSize, userPtr, callback, context, bufferHandle)"},
      {"VISION_Port_GetInfo", "(portHandle, infoCommand, infoDataType, info, infoSize)"}};
  std::map<std::string, std::string> found;
  for (const auto& row : kExports)
    if (arguments.count(row.name)) found[row.name] = row.arguments;
  EXPECT_EQ(found, arguments);
  for (const auto& row : kExports) {
    if (std::string(row.name) != "VISION_DataStream_GetNumUnderruns") continue;
    EXPECT_EQ(std::string(row.parameters), "(VISION_DATA_STREAM* dataStreamHandle, uint64_t* numUnderruns)");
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
