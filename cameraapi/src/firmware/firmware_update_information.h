#pragma once
// One firmware update description, carried out to the caller: the firmware
// updater's list holds them, and the progress observer's update-started
// report hands a new one to its callbacks.

#include <cstdint>
#include <string>

#include "GenApi/FirmwareUpdate.h"
#include "instance.h"

namespace vision::internal {

class FirmwareUpdateInformation : public Instance {
 public:
  FirmwareUpdateInformation() = default;
  explicit FirmwareUpdateInformation(const GenApi::CFirmwareUpdateInfo& info) : info(info) {}

  std::string GetDescription() const { return Text("Description"); }
  std::string GetFileName() const;
  bool GetIsValid() const { return info.IsValid(); }
  std::string GetReleaseNotes() const { return Text("ReleaseNotes"); }
  std::string GetReleaseNotesURL() const { return Text("ReleaseNotesURL"); }
  std::string GetVersion() const { return Text("Version"); }
  std::string GetVersionExtractionPattern() const { return Text("VersionExtractionPattern"); }
  // 1 for "semver", 0 for "dotted" and any other text.
  std::int32_t GetVersionStyle() const { return Text("VersionStyle") == "semver" ? 1 : 0; }
  // 1 for "full", 0 for "none" and any other text.
  std::int32_t GetUserSetPersistence() const { return Text("UserSetPersistence") == "full" ? 1 : 0; }
  std::int32_t GetSequencerSetPersistence() const { return Text("SequencerSetPersistence") == "full" ? 1 : 0; }
  const GenApi::CFirmwareUpdateInfo& GetGenApiFirmwareUpdateInfo() const { return info; }

 private:
  // A key the description does not hold reads as empty.
  std::string Text(const char* key) const;

  GenApi::CFirmwareUpdateInfo info;
};

}  // namespace vision::internal
