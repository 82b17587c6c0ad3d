#pragma once
// Helpers of the module tests: the built libraries loaded as callers load
// them, images with chosen samples and parameters, a recording event sink.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "logkit/logkit.h"
#include "platform/module.h"
#include "qelmodules/service.h"
#include "qelpixbase/qelpixbase.h"
#include "qelpixbase/testing.h"

namespace qeltest {

// Every test ends with the common image module's objects all released.
class LiveObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = QelPixbaseTest_LiveObjectCount();
    logkit::setLogFile({});
    logkit::startCapture();
  }
  void TearDown() override {
    QelPixbaseTest_FailAllocationsAfter(-1);
    logkit::stopCapture();
    EXPECT_EQ(QelPixbaseTest_LiveObjectCount(), live_) << "objects of the common image module left alive";
  }
  // Texts of the captured lines, in order.
  static std::vector<std::wstring> lines() {
    std::vector<std::wstring> out;
    for (const auto& r : logkit::captured()) out.push_back(r.text);
    return out;
  }
  static bool logged(const std::wstring& text) {
    for (const auto& l : lines())
      if (l == text) return true;
    return false;
  }
  static bool loggedPart(const std::wstring& part) {
    for (const auto& l : lines())
      if (l.find(part) != std::wstring::npos) return true;
    return false;
  }

 private:
  std::int64_t live_ = 0;
};

// The module's shared library from the output folder and one named export.
template <class Fn>
class LoadedModule {
 public:
  LoadedModule(const char* baseName, const char* factory) {
    std::string error;
    module_ = platform::Module::load(platform::programFolder() / platform::moduleFileName(baseName), &error);
    if (!module_) ADD_FAILURE() << error;
    else fn_ = reinterpret_cast<Fn>(module_->symbol(factory));
    if (module_ && !fn_) ADD_FAILURE() << "no export " << factory;
  }
  Fn factory() const { return fn_; }

 private:
  std::unique_ptr<platform::Module> module_;
  Fn fn_ = nullptr;
};

// An image of the common image module, released with the holder.
struct ImageHolder {
  qel::IQelImage* image = nullptr;
  ImageHolder() = default;
  ImageHolder(std::uint32_t kind, std::uint32_t w, std::uint32_t h, std::uint32_t sampleBits, std::uint32_t channels,
              std::uint32_t bits) {
    EXPECT_EQ(QelPixbase_CreateImage(&image, kind, w, h, sampleBits, channels, bits), qel::S_OK);
  }
  ImageHolder(const ImageHolder&) = delete;
  ImageHolder& operator=(const ImageHolder&) = delete;
  ~ImageHolder() {
    if (image) image->Release();
  }
  std::uint16_t* words() const { return static_cast<std::uint16_t*>(image->GetData()); }
  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(image->GetData()); }
  qel::IQelImage* operator->() const { return image; }
};

// Sets parameters of an image by number.
inline void setParam(qel::IQelImage* image, qel::QelParam id, std::uint32_t index,
                     const std::vector<std::int32_t>& values) {
  void* raw = nullptr;
  ASSERT_EQ(image->QueryInterface(qel::IID_IQelImageParam, &raw), qel::S_OK);
  auto* param = static_cast<qel::IQelImageParam*>(raw);
  EXPECT_EQ(param->SetValues(id, index, values.data(), static_cast<std::uint32_t>(values.size())), qel::S_OK);
  param->Release();
}

// Records progress and completion; releases the command handed over.
template <class Cmd>
class RecordingSink : public qel::IQelEventSink<Cmd> {
 public:
  int NotifyProgress(std::uint32_t done, std::uint32_t total) override {
    progress.emplace_back(done, total);
    return answer;
  }
  void NotifyCompletion(qel::HRESULT result, Cmd* command) override {
    completions.push_back(result);
    command->Release();
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
  std::vector<qel::HRESULT> completions;
  int answer = 1;
};

inline std::filesystem::path tempFolder(const std::string& name) {
  static int serial = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("qel-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace qeltest
