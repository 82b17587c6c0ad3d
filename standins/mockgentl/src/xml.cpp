// The GenICam descriptions the mock serves, their SHA-1 and the zip form.

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>

#include "mock.h"

namespace mock {

namespace {

std::string Hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// The settings a feature file keeps: every feature the camera lets one write.
std::string Streamable(const std::string& access) {
  return access == "RW" ? "    <Streamable>Yes</Streamable>\n" : "";
}

// An unsigned integer feature over a 4-byte little-endian register.
std::string IntFeature(const std::string& name, uint64_t address, const std::string& access, int64_t min,
                       int64_t max, const std::string& port = "Device") {
  std::ostringstream o;
  o << "  <Integer Name=\"" << name << "\">\n"
    << "    <pValue>" << name << "Reg</pValue>\n"
    << "    <Min>" << min << "</Min>\n    <Max>" << max << "</Max>\n"
    << Streamable(access) << "  </Integer>\n"
    << "  <IntReg Name=\"" << name << "Reg\">\n"
    << "    <Address>" << Hex(address) << "</Address>\n    <Length>4</Length>\n"
    << "    <AccessMode>" << access << "</AccessMode>\n    <pPort>" << port << "</pPort>\n"
    << "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n"
    << "  </IntReg>\n";
  return o.str();
}

std::string Enumeration(const std::string& name, uint64_t address, const std::string& access,
                        const std::vector<std::pair<std::string, uint64_t>>& entries) {
  std::ostringstream o;
  o << "  <Enumeration Name=\"" << name << "\">\n";
  for (const auto& [entry, value] : entries)
    o << "    <EnumEntry Name=\"" << entry << "\">\n      <Value>" << value << "</Value>\n    </EnumEntry>\n";
  o << "    <pValue>" << name << "Reg</pValue>\n" << Streamable(access) << "  </Enumeration>\n"
    << "  <IntReg Name=\"" << name << "Reg\">\n"
    << "    <Address>" << Hex(address) << "</Address>\n    <Length>4</Length>\n"
    << "    <AccessMode>" << access << "</AccessMode>\n    <pPort>Device</pPort>\n"
    << "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n"
    << "  </IntReg>\n";
  return o.str();
}

std::string Command(const std::string& name, uint64_t address) {
  std::ostringstream o;
  o << "  <Command Name=\"" << name << "\">\n    <pValue>" << name << "Reg</pValue>\n"
    << "    <CommandValue>1</CommandValue>\n  </Command>\n"
    << "  <IntReg Name=\"" << name << "Reg\">\n"
    << "    <Address>" << Hex(address) << "</Address>\n    <Length>4</Length>\n"
    << "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
    << "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n"
    << "  </IntReg>\n";
  return o.str();
}

std::string StringFeature(const std::string& name, uint64_t address) {
  std::ostringstream o;
  o << "  <StringReg Name=\"" << name << "\">\n"
    << "    <Address>" << Hex(address) << "</Address>\n    <Length>" << mocktl::kStringRegisterLength
    << "</Length>\n    <AccessMode>RO</AccessMode>\n    <pPort>Device</pPort>\n  </StringReg>\n";
  return o.str();
}

std::string RegisterFeature(const std::string& name, uint64_t address, uint64_t length) {
  std::ostringstream o;
  o << "  <Register Name=\"" << name << "\">\n"
    << "    <Address>" << Hex(address) << "</Address>\n    <Length>" << length
    << "</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n  </Register>\n";
  return o.str();
}

// A value that comes with the frames (idElement "ChunkID") or the events ("EventID").
std::string DataFeature(const std::string& name, const char* idElement, uint64_t id) {
  std::ostringstream o;
  o << "  <Integer Name=\"" << name << "\">\n    <pValue>" << name << "Reg</pValue>\n  </Integer>\n"
    << "  <IntReg Name=\"" << name << "Reg\">\n"
    << "    <Address>0x0</Address>\n    <Length>4</Length>\n"
    << "    <AccessMode>RO</AccessMode>\n    <pPort>" << name << "Port</pPort>\n"
    << "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n"
    << "  </IntReg>\n"
    << "  <Port Name=\"" << name << "Port\">\n    <" << idElement << ">" << std::hex << id << std::dec
    << "</" << idElement << ">\n  </Port>\n";
  return o.str();
}

std::string Header(const std::string& model) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"" + model + "\" VendorName=\"Mock\" ToolTip=\"Mock GenTL producer\"\n"
         "  StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
         "  MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
         "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
}

std::string Category(const std::string& name, const std::vector<std::string>& features) {
  std::string o = "  <Category Name=\"" + name + "\">\n";
  for (const auto& f : features) o += "    <pFeature>" + f + "</pFeature>\n";
  return o + "  </Category>\n";
}

}  // namespace

std::string CameraXml(bool gige) {
  using namespace mocktl;
  std::vector<std::string> root = {"Width", "Height", "PixelFormat", "ExposureTime", "AcquisitionMode",
                                   "AcquisitionStart", "AcquisitionStop", "DeviceReset", "DeviceVendorName",
                                   "DeviceModelName", "DeviceSerialNumber", "DeviceFirmwareVersion",
                                   "ChunkModeActive", "ChunkWidth", "ChunkHeight", "ChunkPixelFormat",
                                   "FileSelector", "FileOperationSelector", "FileOpenMode", "FileAccessOffset",
                                   "FileAccessLength", "FileAccessBuffer", "FileOperationExecute",
                                   "FileOperationStatus", "FileOperationResult"};
  if (gige) {
    root.push_back("GevGVCPCMDLength");
    root.push_back("GevGVCPCMDLengthTest");
  }
  std::string x = Header(gige ? "MockCamGEV" : "MockCam");
  x += Category("Root", root);
  x += IntFeature("Width", kWidthAddress, "RW", 16, 4096);
  x += IntFeature("Height", kHeightAddress, "RW", 16, 4096);
  x += Enumeration("PixelFormat", kPixelFormatAddress, "RW", {{"Mono8", 0x01080001}, {"Mono16", 0x01100007}});
  x += "  <Float Name=\"ExposureTime\">\n    <pValue>ExposureTimeReg</pValue>\n    <Min>10</Min>\n"
       "    <Max>10000000</Max>\n    <Unit>us</Unit>\n    <Streamable>Yes</Streamable>\n  </Float>\n"
       "  <FloatReg Name=\"ExposureTimeReg\">\n    <Address>" + Hex(kExposureTimeAddress) +
       "</Address>\n    <Length>8</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
       "    <Endianess>LittleEndian</Endianess>\n  </FloatReg>\n";
  x += Enumeration("AcquisitionMode", kAcquisitionModeAddress, "RW",
                   {{"Continuous", 0}, {"SingleFrame", 1}, {"MultiFrame", 2}});
  x += Command("AcquisitionStart", kAcquisitionStartAddress);
  x += Command("AcquisitionStop", kAcquisitionStopAddress);
  x += Command("DeviceReset", kDeviceResetAddress);
  x += StringFeature("DeviceVendorName", kVendorNameAddress);
  x += StringFeature("DeviceModelName", kModelNameAddress);
  x += StringFeature("DeviceSerialNumber", kSerialNumberAddress);
  x += StringFeature("DeviceFirmwareVersion", kFirmwareVersionAddress);
  x += "  <Boolean Name=\"ChunkModeActive\">\n    <pValue>ChunkModeActiveReg</pValue>\n"
       "    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n  </Boolean>\n"
       "  <IntReg Name=\"ChunkModeActiveReg\">\n    <Address>" + Hex(kChunkModeActiveAddress) +
       "</Address>\n    <Length>4</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
       "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
  x += DataFeature("ChunkWidth", "ChunkID", kChunkIdWidth);
  x += DataFeature("ChunkHeight", "ChunkID", kChunkIdHeight);
  x += DataFeature("ChunkPixelFormat", "ChunkID", kChunkIdPixelFormat);
  x += DataFeature("EventExposureEndFrameID", "EventID", kEventIdExposureEnd);
  x += Enumeration("FileSelector", kFileSelectorAddress, "RW", {{"Firmware", 0}, {"UserData", 1}});
  x += Enumeration("FileOperationSelector", kFileOperationSelectorAddress, "RW",
                   {{"Open", 0}, {"Close", 1}, {"Read", 2}, {"Write", 3}, {"Delete", 4}});
  x += Enumeration("FileOpenMode", kFileOpenModeAddress, "RW", {{"Read", 0}, {"Write", 1}, {"ReadWrite", 2}});
  x += IntFeature("FileAccessOffset", kFileAccessOffsetAddress, "RW", 0, 0x7FFFFFFF);
  x += IntFeature("FileAccessLength", kFileAccessLengthAddress, "RW", 0, static_cast<int64_t>(kFileAccessBufferLength));
  x += RegisterFeature("FileAccessBuffer", kFileAccessBufferAddress, kFileAccessBufferLength);
  x += Command("FileOperationExecute", kFileOperationExecuteAddress);
  x += Enumeration("FileOperationStatus", kFileOperationStatusAddress, "RO", {{"Success", 0}, {"Failure", 1}});
  x += IntFeature("FileOperationResult", kFileOperationResultAddress, "RO", 0, 0x7FFFFFFF);
  if (gige) {
    x += IntFeature("GevGVCPCMDLength", kGevCmdLengthAddress, "RO", 0, 65535);
    x += RegisterFeature("GevGVCPCMDLengthTest", kGevCmdLengthTestAddress, kGevCmdLengthTestLength);
  }
  x += "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
  return x;
}

// The producer's own description of a GigE Vision device module.
std::string DeviceModuleXml() {
  std::string x = Header("MockDeviceModule");
  x += Category("Root", {"GevGVCPCMDLength"});
  // Its port node is named as the device module's port, which the node map connects by name.
  x += IntFeature("GevGVCPCMDLength", mocktl::kDeviceGevCmdLengthAddress, "RW", 0, 65535, "DevicePort");
  x += "  <Port Name=\"DevicePort\"/>\n</RegisterDescription>\n";
  return x;
}

std::vector<uint8_t> Sha1(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr);
  out.resize(n);
  return out;
}

namespace {
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
}  // namespace

// A zip archive holding one deflated file, as GenICam's zipped descriptions are.
std::vector<uint8_t> ZipOne(const std::string& name, const std::vector<uint8_t>& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> packed(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  const uint32_t crc = crc32(0, data.data(), static_cast<uInt>(data.size()));

  std::vector<uint8_t> zip;
  auto header = [&](bool central) {
    Put32(zip, central ? 0x02014b50 : 0x04034b50);
    if (central) Put16(zip, 20);  // made by
    Put16(zip, 20);               // needed to extract
    Put16(zip, 0);                // flags
    Put16(zip, 8);                // deflate
    Put16(zip, 0);                // time
    Put16(zip, 0x21);             // date 1980-01-01
    Put32(zip, crc);
    Put32(zip, static_cast<uint32_t>(packed.size()));
    Put32(zip, static_cast<uint32_t>(data.size()));
    Put16(zip, static_cast<uint32_t>(name.size()));
    Put16(zip, 0);  // extra
    if (central) {
      Put16(zip, 0);  // comment
      Put16(zip, 0);  // disk
      Put16(zip, 0);  // internal attributes
      Put32(zip, 0);  // external attributes
      Put32(zip, 0);  // offset of the local header
    }
    zip.insert(zip.end(), name.begin(), name.end());
  };
  header(false);
  zip.insert(zip.end(), packed.begin(), packed.end());
  const auto centralAt = static_cast<uint32_t>(zip.size());
  header(true);
  const auto centralSize = static_cast<uint32_t>(zip.size()) - centralAt;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, centralSize);
  Put32(zip, centralAt);
  Put16(zip, 0);
  return zip;
}

}  // namespace mock
