// Firmware updates of the mock camera through the exports: update files of
// our own format (a zip holding updates.ini and the payloads), matching,
// the update with its progress reports, the reset and the reopen.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bounded.h"
#include "device_tree.h"
#include "last_error.h"
#include "platform/testkit/hostile_files.h"
#include "update_file.h"

namespace vision_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kUpdates =
    "[first]\n"
    "Description=For the mock camera\nVersion=2.0.0\nVersionStyle=semver\nUserSetPersistence=full\n"
    "SequencerSetPersistence=none\nReleaseNotes=Faster\nReleaseNotesURL=http://example.invalid/notes\n"
    "VersionExtractionPattern=(\\d+)\nFile=mock-2.0.0.bin\nDeviceModelName=Mod\n"
    "[other]\n"
    "Description=For another camera\nVersion=9\nVersionStyle=dotted\nUserSetPersistence=none\n"
    "SequencerSetPersistence=full\nFile=other.bin\nDeviceModelName=Other\n"
    "[any]\n"
    "Description=For every camera\nVersion=3.1\nVersionStyle=other\nUserSetPersistence=partial\nFile=any.bin\n";

// What the observer's callbacks saw, in order.
struct Progress {
  std::vector<std::string> seen;
  VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* destroyOnStart = nullptr;
  VISION_FIRMWARE_UPDATE_INFORMATION* started = nullptr;
  std::string startedFile, startedVersion;
};

std::string Text(VISION_FIRMWARE_UPDATE_INFORMATION* information,
                 VISION_RETURN_CODE (*get)(VISION_FIRMWARE_UPDATE_INFORMATION*, char*, size_t*)) {
  return ReadString(information, get);
}

class Firmware : public DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    folder = fs::temp_directory_path() / ("vision_firmware_" + std::to_string(getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    file = (folder / "update.zip").string();
    WriteZip(file, {{"updates.ini", kUpdates}, {"mock-2.0.0.bin", "2.0.0"}, {"other.bin", "9"}, {"any.bin", "3.1"}});
    ASSERT_EQ(VISION_FirmwareUpdater_Construct(&updater), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    DeviceTree::TearDown();
  }
  int32_t CollectAll() {
    return VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, file.c_str(), file.size() + 1);
  }
  int32_t CollectForDevice() {
    return VISION_FirmwareUpdater_CollectFirmwareUpdateInformation(updater, file.c_str(), file.size() + 1, device);
  }
  size_t Count() {
    size_t count = 99;
    EXPECT_EQ(VISION_FirmwareUpdater_GetNumFirmwareUpdateInformation(updater, &count), 0);
    return count;
  }
  VISION_FIRMWARE_UPDATE_INFORMATION* At(size_t index) {
    VISION_FIRMWARE_UPDATE_INFORMATION* information = nullptr;
    EXPECT_EQ(VISION_FirmwareUpdater_GetFirmwareUpdateInformation(updater, index, &information), 0)
        << ReadLastError().text;
    return information;
  }
  // The camera comes back from its reset as a new descriptor of the interface.
  VISION_DEVICE_DESCRIPTOR* Refound() {
    VISION_DEVICE_DESCRIPTOR* found = nullptr;
    EXPECT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
    EXPECT_EQ(VISION_Interface_GetDevice(itf, 0, &found), 0) << ReadLastError().text;
    return found;
  }
  std::string FirmwareVersion() {
    VISION_DEVICE* opened = nullptr;
    EXPECT_EQ(VISION_DeviceDescriptor_OpenDevice(Refound(), 3, &opened), 0) << ReadLastError().text;
    VISION_REMOTE_DEVICE* remote = nullptr;
    VISION_MODULE* module = nullptr;
    VISION_NODE_MAP* map = nullptr;
    VISION_NODE* node = nullptr;
    VISION_STRING_NODE* version = nullptr;
    EXPECT_EQ(VISION_Device_GetRemoteDevice(opened, &remote), 0);
    EXPECT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
    EXPECT_EQ(VISION_Module_GetNodeMap(module, 0, &map), 0);
    EXPECT_EQ(VISION_NodeMap_FindNode(map, "DeviceFirmwareVersion", 22, &node), 0);
    EXPECT_EQ(VISION_Node_ToStringNode(node, &version), 0);
    size_t size = 0;
    EXPECT_EQ(VISION_StringNode_GetValue(version, 1, nullptr, &size), 0);
    std::string text(size, '\0');
    EXPECT_EQ(VISION_StringNode_GetValue(version, 1, text.data(), &size), 0);
    EXPECT_EQ(VISION_Device_Destruct(opened), 0);
    return text.c_str();
  }

  fs::path folder;
  std::string file;
  VISION_FIRMWARE_UPDATER* updater = nullptr;
};

TEST_F(Firmware, AFileIsReadWholeOrForOneDevice) {
  EXPECT_EQ(Count(), 0u);
  VISION_FIRMWARE_UPDATE_INFORMATION* none = nullptr;
  EXPECT_EQ(VISION_FirmwareUpdater_GetFirmwareUpdateInformation(updater, 0, &none), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");

  ASSERT_EQ(CollectAll(), 0) << ReadLastError().text;
  ASSERT_EQ(Count(), 3u);
  auto* first = At(0);
  EXPECT_EQ(At(0), first);
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetDescription), "For the mock camera");
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetVersion), "2.0.0");
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetFileName), file);
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetReleaseNotes), "Faster");
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetReleaseNotesURL), "http://example.invalid/notes");
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetVersionExtractionPattern), "(\\d+)");
  // The persistence and style words, "full" / "semver" or anything else.
  const struct {
    size_t index;
    int32_t user, sequencer, style;
  } words[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 0, 0, 0}};
  for (const auto& w : words) {
    int32_t user = -1, sequencer = -1, style = -1;
    int8_t valid = -1;
    ASSERT_EQ(VISION_FirmwareUpdateInformation_GetUserSetPersistence(At(w.index), &user), 0);
    ASSERT_EQ(VISION_FirmwareUpdateInformation_GetSequencerSetPersistence(At(w.index), &sequencer), 0);
    ASSERT_EQ(VISION_FirmwareUpdateInformation_GetVersionStyle(At(w.index), &style), 0);
    ASSERT_EQ(VISION_FirmwareUpdateInformation_GetIsValid(At(w.index), &valid), 0);
    EXPECT_EQ(user, w.user) << w.index;
    EXPECT_EQ(sequencer, w.sequencer) << w.index;
    EXPECT_EQ(style, w.style) << w.index;
    EXPECT_EQ(valid, 1) << w.index;
  }
  // A key the description lacks reads as empty.
  EXPECT_EQ(Text(At(2), VISION_FirmwareUpdateInformation_GetReleaseNotes), "");

  // The mock camera's model is Mod: its own description and the one for any camera.
  ASSERT_EQ(CollectForDevice(), 0) << ReadLastError().text;
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Text(At(0), VISION_FirmwareUpdateInformation_GetVersion), "2.0.0");
  EXPECT_EQ(Text(At(1), VISION_FirmwareUpdateInformation_GetVersion), "3.1");
  // A handle taken before stays valid with its owner.
  EXPECT_EQ(Text(first, VISION_FirmwareUpdateInformation_GetVersion), "2.0.0");

  EXPECT_EQ(VISION_FirmwareUpdater_CollectFirmwareUpdateInformation(updater, file.c_str(), file.size() + 1,
                                                                    reinterpret_cast<VISION_DEVICE_DESCRIPTOR*>(8)),
            10);
  EXPECT_EQ(ReadLastError().text, "deviceDescriptorHandle is invalid!");
  const std::string missing = (folder / "none.zip").string();
  EXPECT_NE(VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, missing.c_str(), missing.size() + 1), 0);
  EXPECT_NE(ReadLastError().text.find(missing), std::string::npos) << ReadLastError().text;
  EXPECT_EQ(Count(), 2u);
  // An update file that is no plain file fails as a missing one does, at once.
  const std::string hostile = (folder / "hostile.zip").string();
  EXPECT_EQ(platform::testkit::hostileAnswersHere(
                hostile, "",
                [&] {
                  const int32_t code = VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(
                      updater, hostile.c_str(), hostile.size() + 1);
                  return code != 0 && ReadLastError().text.find(hostile) != std::string::npos
                             ? std::string()
                             : "answered " + std::to_string(code) + ": " + ReadLastError().text;
                },
                platform::testkit::nonFileKinds()),
            "");
  EXPECT_EQ(Count(), 2u);

  ASSERT_EQ(VISION_FirmwareUpdater_Destruct(updater), 0);
  EXPECT_EQ(VISION_FirmwareUpdater_Destruct(updater), 10);
  EXPECT_EQ(ReadLastError().text, "firmwareUpdaterHandle is invalid!");
  size_t count = 0;
  EXPECT_EQ(VISION_FirmwareUpdater_GetNumFirmwareUpdateInformation(updater, &count), 10);
  int8_t valid = 0;
  EXPECT_EQ(VISION_FirmwareUpdateInformation_GetIsValid(first, &valid), 10);
  EXPECT_EQ(ReadLastError().text, "firmwareUpdateInformationHandle is invalid!");
  updater = nullptr;
}

// updates.ini is read once and each description taken from that reading: 16,000 keys in
// one section, 16,000 sections of a key each, and one section of 1,000 keys named again
// 1,000 times (one description, the first of its name) are collected in a child within
// a generous bound of the test preset (under 1 s in release: vision_firmware_bench).
// Read again for every key it took 38.5 s for the 16,000 keys and 237 s for the
// 16,000 sections; each header named again gave another copy of its first section.
TEST_F(Firmware, AnUpdateFileOfManyEntriesIsReadOnce) {
  const auto numbered = [](const char* prefix, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", prefix, i);
    return std::string(text);
  };
  struct Case {
    const char* what;
    std::string ini;
    size_t descriptions;
    std::string lastVersion;
  };
  Case keys{"16,000 keys in one section", "[one]\nFile=any.bin\n", 1, "v15999"};
  for (int i = 0; i < 16000; ++i) keys.ini += numbered("Key", i) + "=" + numbered("value", i) + "\n";
  keys.ini += "Version=v15999\n";
  Case sections{"16,000 sections of one key", "", 16000, "v15999"};
  for (int i = 0; i < 16000; ++i) sections.ini += "[" + numbered("S", i) + "]\nVersion=v" + std::to_string(i) + "\n";
  Case again{"one section of 1,000 keys named 1,000 times", "[Same]\nVersion=first\n", 1, "first"};
  for (int i = 0; i < 1000; ++i) again.ini += numbered("Key", i) + "=x\n";
  for (int i = 0; i < 999; ++i) again.ini += i % 2 == 0 ? "[SAME]\nVersion=later\n" : "[same]\n";
  for (const Case& c : {keys, sections, again}) {
    SCOPED_TRACE(c.what);
    WriteZip(file, {{"updates.ini", c.ini}, {"any.bin", "3.1"}});
    ASSERT_LT(fs::file_size(file), 200u << 10);
    const auto run = platform::testkit::runInChild(
        [&] {
          size_t count = 0;
          VISION_FIRMWARE_UPDATE_INFORMATION* last = nullptr;
          return CollectAll() == 0 && VISION_FirmwareUpdater_GetNumFirmwareUpdateInformation(updater, &count) == 0 &&
                 count == c.descriptions &&
                 VISION_FirmwareUpdater_GetFirmwareUpdateInformation(updater, count - 1, &last) == 0 &&
                 ReadString(last, VISION_FirmwareUpdateInformation_GetVersion) == c.lastVersion;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
    EXPECT_LT(run.took, std::chrono::seconds(5)) << platform::testkit::describe(run);
  }
}

// updates.ini is read within the INI reader's bound: a file at the bound gives its
// entries, and one past it (4.5 MB of 210,000 sections, or a byte past the bound) is
// refused naming the file, with the list collected before kept. Past the bound the
// reader took the text for an empty file: rc 0 and no entry.
TEST_F(Firmware, AnUpdatesFilePastTheBoundIsRefusedNotReadAsEmpty) {
  ASSERT_EQ(CollectAll(), 0) << ReadLastError().text;
  ASSERT_EQ(Count(), 3u);
  constexpr size_t kBound = size_t{4} << 20;
  const std::string head = "[first]\nVersion=1\nFile=any.bin\n[second]\nVersion=2\n;";
  const auto padded = [&](size_t size) { return head + std::string(size - head.size() - 1, 'x') + "\n"; };
  std::string many;
  for (int i = 0; i < 210000; ++i) many += "[S" + std::to_string(i) + "]\nVersion=2.0.0\n";
  ASSERT_GT(many.size(), size_t{4500000});
  const struct {
    const char* what;
    std::string ini;
    bool read;
  } cases[] = {
      {"at the bound", padded(kBound), true},
      {"a byte past it", padded(kBound + 1), false},
      {"4.5 MB of 210,000 sections", many, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteZip(file, {{"updates.ini", c.ini}, {"any.bin", "3.1"}});
    if (c.read) {
      ASSERT_EQ(CollectAll(), 0) << ReadLastError().text;
      ASSERT_EQ(Count(), 2u);
      EXPECT_EQ(Text(At(1), VISION_FirmwareUpdateInformation_GetVersion), "2");
      continue;
    }
    EXPECT_NE(CollectAll(), 0);
    EXPECT_EQ(ReadLastError().text,
              "The firmware update file (" + file + ") holds updates.ini of more than " + std::to_string(kBound) +
                  " bytes");
    EXPECT_EQ(Count(), 2u);
  }
}

// Nothing of a collect goes to a file of a name another user can guess: a link to the
// caller's own file and a FIFO, each planted at every name the copy of updates.ini was
// given (<temp>/genapi_updates_<pid>_<n>.ini), leave the link's target as it was and
// the collect as it is without them. The copy overwrote the link's target with
// updates.ini, and a FIFO failed the collect.
TEST_F(Firmware, NamesPlantedWhereACopyOfTheUpdatesWentChangeNothing) {
  const fs::path target = folder / "Sencor.ini";
  const std::string own = "[Camera]\nOwn=1\n";
  std::ofstream(target, std::ios::binary) << own;
  std::vector<fs::path> planted;
  for (int n = 0; n < 4096; ++n)
    planted.push_back(fs::temp_directory_path() /
                      ("genapi_updates_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".ini"));
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFOs" : "links");
    for (const auto& path : planted) {
      std::error_code ignored;
      fs::remove(path, ignored);
      if (fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else {
        fs::create_symlink(target, path);
      }
    }
    int32_t result = -1;
    std::string text;
    EXPECT_TRUE(platform::testkit::answersWithin(std::chrono::seconds(5), planted, [&] {
      result = CollectAll();
      text = ReadLastError().text;
    }));
    EXPECT_EQ(result, 0) << text;
    EXPECT_EQ(Count(), 3u);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), own);
  }
  for (const auto& path : planted) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

// The observer's callbacks, each recording what it was told.
void OnStarted(VISION_FIRMWARE_UPDATE_INFORMATION* information, uint32_t, void* context) {
  auto& p = *static_cast<Progress*>(context);
  p.seen.push_back("started");
  p.started = information;
  p.startedFile = ReadString(information, VISION_FirmwareUpdateInformation_GetFileName);
  p.startedVersion = ReadString(information, VISION_FirmwareUpdateInformation_GetVersion);
  if (p.destroyOnStart != nullptr) {
    EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_Destruct(p.destroyOnStart), 0);
  }
}
void OnStepStarted(int32_t step, uint32_t, const char*, size_t, void* context) {
  static_cast<Progress*>(context)->seen.push_back("step " + std::to_string(step));
}
void OnStepProgress(int32_t, double, void*) {}
void OnStepFinished(int32_t step, void* context) {
  static_cast<Progress*>(context)->seen.push_back("done " + std::to_string(step));
}
void OnFinished(void* context) { static_cast<Progress*>(context)->seen.push_back("finished"); }
void OnFailed(const char* message, size_t, void* context) {
  static_cast<Progress*>(context)->seen.push_back(std::string("failed: ") + message);
}

class FirmwareUpdates : public Firmware {
 protected:
  void SetUp() override {
    Firmware::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_Construct(&observer), 0);
    VISION_CALLBACK_HANDLE h = nullptr;
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStartedCallback(observer, OnStarted, &progress, &h), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepStartedCallback(observer, OnStepStarted, &progress, &h), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepProgressChangedCallback(observer, OnStepProgress, &progress, &h), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateStepFinishedCallback(observer, OnStepFinished, &progress, &h), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback(observer, OnFinished, &progress, &h), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateFailedCallback(observer, OnFailed, &progress, &h), 0);
    ASSERT_EQ(CollectAll(), 0) << ReadLastError().text;
  }
  VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* observer = nullptr;
  Progress progress;
};

TEST_F(FirmwareUpdates, TheCameraIsWrittenResetReopenedAndRunsTheNewFirmware) {
  mock->MockTL_SetResetDuration(300);
  auto* update = At(0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(VISION_FirmwareUpdater_UpdateDevice(updater, device, update, observer), 0) << ReadLastError().text;
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(progress.seen, (std::vector<std::string>{"started", "step 1", "done 1", "step 2", "done 2", "step 3",
                                                     "done 3", "step 4", "done 4", "finished"}));
  // Update started hands over an information handle of its own.
  EXPECT_NE(progress.started, update);
  EXPECT_EQ(progress.startedFile, file);
  EXPECT_EQ(progress.startedVersion, "2.0.0");
  EXPECT_EQ(FirmwareVersion(), "2.0.0");
  // The device was found again by its serial number after the reset.
  EXPECT_GE(mock.CallsOf({"IFUpdateDeviceList"}).size(), 2u);

  // With the same time-out as the plain form, and without an observer.
  progress.seen.clear();
  ASSERT_EQ(VISION_FirmwareUpdater_UpdateDeviceWithResetTimeout(updater, Refound(), At(2), nullptr, 60000), 0)
      << ReadLastError().text;
  EXPECT_TRUE(progress.seen.empty());
  EXPECT_EQ(FirmwareVersion(), "3.1");
}

TEST_F(FirmwareUpdates, ACameraThatStaysAwayEndsTheUpdateWithTheTimeOut) {
  mock->MockTL_SetResetDuration(2000);
  // The key holds the producer's path: its size is asked first.
  const std::string key = ReadString(device, VISION_DeviceDescriptor_GetKey);
  ASSERT_NE(key, "(failed)");
  mock->MockTL_ClearCallLog();
  EXPECT_EQ(VISION_FirmwareUpdater_UpdateDeviceWithResetTimeout(updater, device, At(0), observer, 0), 13);
  const std::string text = "Device could not be reopened within 0 ms after reset (Device Key: " + key + ")!";
  EXPECT_EQ(ReadLastError().text, text);
  // Exactly one look for the camera after the reset.
  EXPECT_EQ(mock.CallsOf({"IFUpdateDeviceList"}).size(), 1u);
  ASSERT_FALSE(progress.seen.empty());
  EXPECT_EQ(progress.seen.back(), "failed: " + text);
}

TEST_F(FirmwareUpdates, AFailedVersionCheckIsReportedAndAnObserverGoneMeanwhileStillHearsIt) {
  const std::string bad = (folder / "bad.zip").string();
  WriteZip(bad, {{"updates.ini", "[bad]\nVersion=5\nFile=payload.bin\n"}, {"payload.bin", "4.4"}});
  ASSERT_EQ(VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, bad.c_str(), bad.size() + 1), 0);
  progress.destroyOnStart = observer;
  EXPECT_EQ(VISION_FirmwareUpdater_UpdateDevice(updater, device, At(0), observer), 1);
  const std::string text = "The device reports firmware version 4.4 after the update, not 5";
  EXPECT_EQ(ReadLastError().text, text);
  ASSERT_FALSE(progress.seen.empty());
  EXPECT_EQ(progress.seen.front(), "started");
  EXPECT_EQ(progress.seen.back(), "failed: " + text);
  // The observer's handle went with the first report.
  VISION_CALLBACK_HANDLE handle = nullptr;
  EXPECT_EQ(VISION_FirmwareUpdateProgressObserver_RegisterUpdateFinishedCallback(observer, OnFinished, &progress,
                                                                                 &handle),
            10);
}

TEST_F(FirmwareUpdates, TheUpdateExportsCheckTheirHandlesInOrder) {
  auto* update = At(0);
  auto* bad = reinterpret_cast<void*>(8);
  EXPECT_EQ(VISION_FirmwareUpdater_UpdateDevice(static_cast<VISION_FIRMWARE_UPDATER*>(bad), nullptr, nullptr, nullptr), 10);
  EXPECT_EQ(ReadLastError().text, "firmwareUpdaterHandle is invalid!");
  EXPECT_EQ(VISION_FirmwareUpdater_UpdateDevice(updater, nullptr, update, observer), 10);
  EXPECT_EQ(ReadLastError().text, "deviceDescriptorHandle is invalid!");
  EXPECT_EQ(VISION_FirmwareUpdater_UpdateDevice(updater, device, nullptr, observer), 10);
  EXPECT_EQ(ReadLastError().text, "firmwareUpdateInformationHandle is invalid!");
  EXPECT_TRUE(progress.seen.empty());
  EXPECT_EQ(VISION_FirmwareUpdater_Construct(nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "firmwareUpdaterHandle is not a valid pointer!");
  EXPECT_EQ(VISION_FirmwareUpdater_GetFirmwareUpdateInformation(updater, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "firmwareUpdateInformationHandle is not a valid pointer!");
}

// Update files are read into memory member by member, so each member is bounded: a
// payload as a zipped description is (64 MiB), updates.ini as an INI file (4 MiB). A
// file of about 1 MB whose updates.ini, or whose payload, unpacks to 1 GiB is refused
// at once, with 200 MB of address space to spare, and makes no temporary copy
// of it. The information collected before stays.
TEST_F(FirmwareUpdates, AMemberThatUnpacksBeyondTheBoundIsRefusedUnread) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::string inis = (folder / "inis.zip").string(), payloads = (folder / "payloads.zip").string();
  WriteZipByHand(inis, {{"updates.ini", "", kGiB}});
  WriteZipByHand(payloads, {{"updates.ini", "[big]\nVersion=2.0.0\nFile=big.bin\n", 0}, {"big.bin", "", kGiB}});
  ASSERT_LT(fs::file_size(inis), std::uint64_t{2} << 20);
  const auto temporaries = [] {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
      n += entry.path().filename().string().rfind("genapi_updates_" + std::to_string(getpid()) + "_", 0) == 0;
    return n;
  };
  const size_t copiesBefore = temporaries();
  const auto refusedInTime = [&](const std::function<int32_t()>& call, const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    int32_t result = 0;
    {
      const AddressSpaceRoom room(std::uint64_t{200} << 20);
      EXPECT_TRUE(room.Limited());
      result = call();
    }
    // Unpacking the member would take many seconds; the bound leaves room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_NE(result, 0);
    EXPECT_EQ(ReadLastError().text, text);
  };
  refusedInTime([&] {
    return VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, inis.c_str(), inis.size() + 1);
  }, "The firmware update file (" + inis + ") holds updates.ini of more than 4194304 bytes");
  EXPECT_EQ(temporaries(), copiesBefore);
  EXPECT_EQ(Count(), 3u);

  ASSERT_EQ(VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, payloads.c_str(), payloads.size() + 1),
            0)
      << ReadLastError().text;
  ASSERT_EQ(Count(), 1u);
  const std::string text = "The firmware update file (" + payloads + ") holds big.bin of more than 67108864 bytes";
  refusedInTime([&] { return VISION_FirmwareUpdater_UpdateDevice(updater, device, At(0), observer); }, text);
  ASSERT_FALSE(progress.seen.empty());
  EXPECT_EQ(progress.seen.back(), "failed: " + text);
}

// The device's FileAccessBuffer sizes each block of the payload: a buffer of no bytes
// carries nothing, and a camera that took writes of nothing would be written for ever
// (the mock refuses the empty port write with a producer error instead). The update is
// refused before it writes, with its own text.
TEST_F(FirmwareUpdates, ACameraWhoseFileBufferHoldsNothingIsRefusedNotWrittenForEver) {
  std::string xml = CameraXml();
  const std::string length = "<Length>" + std::to_string(mocktl::kFileAccessBufferLength) + "</Length>";
  const auto at = xml.find(length, xml.find("\"FileAccessBuffer\""));
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, length.size(), "<Length>0</Length>");
  ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Custom.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  auto* update = At(0);
  int32_t result = 0;
  std::string text;
  ASSERT_TRUE(FinishesWithin([&] {
    result = VISION_FirmwareUpdater_UpdateDevice(updater, device, update, observer);
    text = ReadLastError().text;
  }));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, "The device's FileAccessBuffer of 0 bytes cannot carry the update");
}

// The camera refuses the bytes of the first block (GC_ERR_ACCESS_DENIED,
// once): the update fails, and the camera's file is closed after it, not
// left open by the transfer that failed.
TEST_F(FirmwareUpdates, ATransferTheCameraRefusesClosesTheCamerasFile) {
  mock->MockTL_SetResetDuration(0);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_FirmwareUpdater_UpdateDevice(updater, device, At(0), nullptr), 0) << ReadLastError().text;
  const auto writes = mock.CallsOf({"GCWritePort"});
  std::ostringstream block;
  block << " " << std::hex << mocktl::kFileAccessBufferAddress << " ";
  const auto first = std::find_if(writes.begin(), writes.end(),
                                  [&](const std::string& line) { return line.find(block.str()) != std::string::npos; });
  ASSERT_NE(first, writes.end());
  mock->MockTL_InjectError("GCWritePort", -1005 /* GC_ERR_ACCESS_DENIED */, 0, "refused",
                           static_cast<std::uint32_t>(first - writes.begin() + 1));
  EXPECT_EQ(VISION_FirmwareUpdater_UpdateDevice(updater, Refound(), At(0), nullptr), 4);
  EXPECT_NE(ReadLastError().text.find("GC_ERR_ACCESS_DENIED"), std::string::npos) << ReadLastError().text;
  mock->MockTL_ClearErrors();
  std::uint32_t operation = 99;
  ASSERT_EQ(mock->MockTL_ReadPortMemory("Device", mocktl::kFileOperationSelectorAddress, &operation, sizeof operation),
            0);
  EXPECT_EQ(operation, 1u) << "the last file operation, 1 for Close";
}

}  // namespace
}  // namespace vision_test
