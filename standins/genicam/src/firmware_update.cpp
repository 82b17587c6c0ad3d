// Firmware updates: update files read with libzip and platform's INI reader,
// payloads written through the SFNC file-access features.
#include "GenApi/FirmwareUpdate.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/regular_file.h"
#include "zip_member.h"

namespace GenApi_3_2_TAVREN {

using GenICam_3_2_TAVREN::GenericException;
using GenICam_3_2_TAVREN::InvalidArgumentException;
using GenICam_3_2_TAVREN::RuntimeException;

IDestructible::~IDestructible() = default;
IFirmwareUpdateInfoCollector::~IFirmwareUpdateInfoCollector() = default;
IFirmwareUpdatableDevice::~IFirmwareUpdatableDevice() = default;
IFirmwareUpdateProgressObserver::~IFirmwareUpdateProgressObserver() = default;

CFirmwareUpdateInfo::CFirmwareUpdateInfo(std::string updateFile, std::map<std::string, std::string> entries, bool valid)
    : updateFile_(std::move(updateFile)), entries_(std::move(entries)), valid_(valid) {}

const char* CFirmwareUpdateInfo::GetInfo(const char* key) const {
  if (key == nullptr) return nullptr;
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second.c_str();
}

namespace {

using Zip = std::unique_ptr<zip_t, genicam_standin::ZipCloser>;

// Through the platform's reader: only a regular file, opened without blocking.
Zip OpenZip(const std::string& path) {
  int error = 0;
  const platform::UniqueFile file(platform::openRegularFile(path));
  const int fd = file ? ::dup(::fileno(file.get())) : -1;
  Zip archive(fd >= 0 ? zip_fdopen(fd, ZIP_RDONLY, &error) : nullptr);
  if (!archive && fd >= 0) ::close(fd);
  if (!archive) throw InvalidArgumentException("Could not open the firmware update file (" + path + ")");
  return archive;
}

bool HasMember(zip_t* archive, const std::string& name) {
  return !name.empty() && zip_name_locate(archive, name.c_str(), 0) >= 0;
}

// Members are read whole into memory, so payloads are bounded as a zipped description is.
constexpr uint64_t kPayloadBound = CNodeMapFactory::MaxUnzippedSize;
// updates.ini is parsed by the INI reader, which takes text past its own bound for an
// empty file: it is read within that bound, so a larger one is refused, not read as
// holding no update.
constexpr uint64_t kUpdatesBound = platform::kSettingsFileLimit;

std::vector<uint8_t> ReadMember(zip_t* archive, const std::string& name, const std::string& path, uint64_t bound) {
  std::unique_ptr<zip_file_t, genicam_standin::ZipFileCloser> file(zip_fopen(archive, name.c_str(), 0));
  if (!file) throw RuntimeException("The firmware update file (" + path + ") holds no " + name);
  std::vector<uint8_t> bytes;
  switch (genicam_standin::ReadBoundedMember(file.get(), bound, bytes)) {
    case genicam_standin::MemberRead::Damaged:
      throw RuntimeException("The firmware update file (" + path + ") is damaged in " + name);
    case genicam_standin::MemberRead::TooLarge:
      throw RuntimeException("The firmware update file (" + path + ") holds " + name + " of more than " +
                             std::to_string(bound) + " bytes");
    case genicam_standin::MemberRead::Read: break;
  }
  return bytes;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <class T>
T* Feature(INodeMap* map, const char* name) {
  auto* node = dynamic_cast<T*>(map->GetNode(name));
  if (node == nullptr) throw RuntimeException(std::string("The device has no feature ") + name + " for the update");
  return node;
}

void SetEntry(INodeMap* map, const char* name, const char* symbolic) {
  Feature<IValue>(map, name)->FromString(symbolic);
}

// One file operation, run and checked, under the node map's lock: an
// application's write of the selector cannot come between it and the run.
void RunFileOperation(INodeMap* map, const char* operation) {
  AutoLock lock(map->GetLock());
  SetEntry(map, "FileOperationSelector", operation);
  auto* execute = Feature<ICommand>(map, "FileOperationExecute");
  execute->Execute();
  const std::string status = Feature<IValue>(map, "FileOperationStatus")->ToString(false, true).str();
  if (status != "Success")
    throw RuntimeException(std::string("The device refused the file operation ") + operation + " (" + status + ")");
}

class Steps {
public:
  explicit Steps(IFirmwareUpdateProgressObserver* observer) : observer_(observer) {}
  template <class Body>
  void Run(EFirmwareUpdateStep step, const char* description, Body&& body) {
    if (observer_) observer_->OnStepStarted(step, index_++, description);
    body();
    if (observer_) observer_->OnStepFinished(step);
  }
  void Progress(EFirmwareUpdateStep step, double progress) {
    if (observer_) observer_->OnStepProgress(step, progress);
  }

private:
  IFirmwareUpdateProgressObserver* observer_;
  uint32_t index_ = 0;
};

}  // namespace

void CFirmwareUpdater::ReadFirmwareUpdateInfos(const gcstring& fileName, IFirmwareUpdateInfoCollector& collector,
                                               const char*) {
  const std::string path = fileName.str();
  Zip archive = OpenZip(path);
  // Read from memory, once: no copy goes to a file another user could have put a link
  // or a FIFO in the place of, and each section is read from the one reading.
  const std::vector<uint8_t> text = ReadMember(archive.get(), "updates.ini", path, kUpdatesBound);
  const auto ini = platform::ini::Document::fromText(std::string(text.begin(), text.end()));
  // A section named again is the first of its name, as the profile functions read it:
  // one description, not one per header.
  std::set<std::string> read;
  for (const auto& section : ini.sections()) {
    if (!read.insert(Lower(section)).second) continue;
    std::map<std::string, std::string> entries;
    for (auto& [key, value] : ini.entries(section)) entries.emplace(std::move(key), std::move(value));
    const auto file = entries.find("File");
    const bool valid = file != entries.end() && HasMember(archive.get(), file->second);
    if (!collector.CollectUpdateInfo(CFirmwareUpdateInfo(path, std::move(entries), valid))) break;
  }
}

bool CFirmwareUpdater::FirmwareUpdateMatchesDevice(INodeMap* nodeMap, const CFirmwareUpdateInfo& info) {
  if (nodeMap == nullptr) throw InvalidArgumentException("No node map to match the update with");
  for (const char* rule : {"DeviceVendorName", "DeviceModelName"}) {
    const char* wanted = info.GetInfo(rule);
    if (wanted == nullptr) continue;
    auto* feature = dynamic_cast<IValue*>(nodeMap->GetNode(rule));
    if (feature == nullptr || feature->ToString().str() != wanted) return false;
  }
  return true;
}

void CFirmwareUpdater::ApplyUpdate(IFirmwareUpdatableDevice* device, const CFirmwareUpdateInfo& info,
                                   IFirmwareUpdateProgressObserver* observer, const char*) {
  if (device == nullptr) throw InvalidArgumentException("No device to update");
  if (observer) observer->OnUpdateStarted(info, 4);
  try {
    if (!info.IsValid()) throw InvalidArgumentException("The update description has no payload in its file");
    const std::string path = info.GetUpdateFilename();
    std::vector<uint8_t> payload;
    {
      Zip archive = OpenZip(path);
      payload = ReadMember(archive.get(), info.GetInfo("File"), path, kPayloadBound);
    }
    Steps steps(observer);
    INodeMap* map = nullptr;
    steps.Run(FirmwareUpdateStep_OpenDevice, "Opening the device", [&] {
      device->Open();
      map = device->GetNodeMap();
    });
    steps.Run(FirmwareUpdateStep_TransferPayload, "Writing the firmware", [&] {
      {
        AutoLock lock(map->GetLock());
        SetEntry(map, "FileSelector", "Firmware");
        SetEntry(map, "FileOpenMode", "Write");
        RunFileOperation(map, "Open");
      }
      try {
        auto* buffer = Feature<IRegister>(map, "FileAccessBuffer");
        // The device's word (a register's length is bounded where it is read): a buffer of
        // no bytes would write the first block for ever.
        const int64_t length = buffer->GetLength();
        if (length <= 0 && !payload.empty())
          throw RuntimeException("The device's FileAccessBuffer of " + std::to_string(length) +
                                 " bytes cannot carry the update");
        const size_t block = static_cast<size_t>(length);
        for (size_t offset = 0; offset < payload.size(); offset += block) {
          const size_t length = std::min(block, payload.size() - offset);
          {
            // A block's offset, length, bytes and write go together; the
            // observer hears of it with the lock released.
            AutoLock lock(map->GetLock());
            Feature<IInteger>(map, "FileAccessOffset")->SetValue(static_cast<int64_t>(offset));
            Feature<IInteger>(map, "FileAccessLength")->SetValue(static_cast<int64_t>(length));
            std::vector<uint8_t> bytes(block, 0);
            std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(offset), length, bytes.begin());
            buffer->Set(bytes.data(), static_cast<int64_t>(bytes.size()));
            RunFileOperation(map, "Write");
          }
          steps.Progress(FirmwareUpdateStep_TransferPayload, 100.0 * static_cast<double>(offset + length) /
                                                                 static_cast<double>(payload.size()));
        }
      } catch (...) {
        // The device's file is not left open by a transfer that failed, whatever failed it.
        try {
          RunFileOperation(map, "Close");
        } catch (...) {
        }
        throw;
      }
      RunFileOperation(map, "Close");
    });
    steps.Run(FirmwareUpdateStep_ResetDevice, "Resetting the device",
              [&] { map = device->ResetAndReconnect(0, ResetWaitMilliseconds); });
    steps.Run(FirmwareUpdateStep_VerifyVersion, "Checking the firmware version", [&] {
      const char* wanted = info.GetInfo("Version");
      const std::string reported = Feature<IValue>(map, "DeviceFirmwareVersion")->ToString(false, true).str();
      if (wanted != nullptr && reported != wanted)
        throw RuntimeException("The device reports firmware version " + reported + " after the update, not " +
                               wanted);
    });
    device->Close();
  } catch (const GenericException& e) {
    if (observer) observer->OnUpdateFailed(e);
    throw;
  } catch (const std::exception& e) {
    // The device's own failures pass on as they are; the observer hears their text.
    if (observer) observer->OnUpdateFailed(RuntimeException(e.what()));
    throw;
  }
  if (observer) observer->OnUpdateFinished();
}

}  // namespace GenApi_3_2_TAVREN
