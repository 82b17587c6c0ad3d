// Collecting every update description of an update file through the exports, for
// files of many entries: 16,000 keys in one section, and 16,000 sections of one key
// each (about 325 KB of updates.ini, zipped to tens of KB). Each collect reads
// updates.ini once from memory.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "qel_vision_api/vision_api.h"

namespace {

namespace fs = std::filesystem;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string Numbered(const char* prefix, long i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05ld", prefix, i);
  return text;
}

// range(0) 0: `count` keys in one section; 1: `count` sections of one key.
std::string UpdatesIni(bool sections, long count) {
  std::string ini;
  if (!sections) {
    ini = "[one]\nFile=any.bin\n";
    for (long i = 0; i < count; ++i) ini += Numbered("Key", i) + "=" + Numbered("value", i) + "\n";
  } else {
    for (long i = 0; i < count; ++i) ini += "[" + Numbered("S", i) + "]\nVersion=v" + std::to_string(i) + "\n";
  }
  return ini;
}

void WriteZip(const fs::path& path, const std::string& ini) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  Require(archive != nullptr, "zip");
  static const char payload[] = "3.1";
  Require(zip_file_add(archive, "updates.ini", zip_source_buffer(archive, ini.data(), ini.size(), 0), 0) >= 0 &&
              zip_file_add(archive, "any.bin", zip_source_buffer(archive, payload, 3, 0), 0) >= 0,
          "zip member");
  Require(zip_close(archive) == 0, "zip close");
}

void BM_CollectAllFirmwareUpdateInformation(benchmark::State& state) {
  const bool sections = state.range(0) != 0;
  const long count = static_cast<long>(state.range(1));
  const fs::path folder = fs::temp_directory_path() / ("vision_firmware_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "update.zip").string();
  const std::string ini = UpdatesIni(sections, count);
  WriteZip(file, ini);
  Require(VISION_Library_Initialize() == 0, "initialize");
  VISION_FIRMWARE_UPDATER* updater = nullptr;
  Require(VISION_FirmwareUpdater_Construct(&updater) == 0, "updater");
  for (auto _ : state) {
    size_t found = 0;
    if (VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, file.c_str(), file.size() + 1) != 0 ||
        VISION_FirmwareUpdater_GetNumFirmwareUpdateInformation(updater, &found) != 0 ||
        found != static_cast<size_t>(sections ? count : 1)) {
      state.SkipWithError("collect failed");
      break;
    }
  }
  state.counters["ini_bytes"] = static_cast<double>(ini.size());
  state.counters["zip_bytes"] = static_cast<double>(fs::file_size(file));
  VISION_FirmwareUpdater_Destruct(updater);
  VISION_Library_Close();
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_CollectAllFirmwareUpdateInformation)
    ->ArgNames({"sections", "count"})
    ->Args({0, 16000})
    ->Args({1, 16000})
    ->Unit(benchmark::kMillisecond);
