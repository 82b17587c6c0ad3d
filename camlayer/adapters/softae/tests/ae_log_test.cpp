// The soft auto exposure's log lines, to the monitoring library or the debugger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ae_log.h"
#include "monitoring/log4wv.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/module.h"

namespace {

using namespace kvi::cam;

log4wv::IMonitoringControl* Monitoring() {
  static std::unique_ptr<platform::Module> module =
      platform::Module::load(platform::programFolder() / platform::moduleFileName(log4wv::kLibraryBaseName));
  auto control = module ? reinterpret_cast<log4wv::ControlFunction>(module->symbol("Monitoring_Control")) : nullptr;
  return control ? control() : nullptr;
}

class SoftAELog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Monitoring(), nullptr);
    Monitoring()->Clear();
    Monitoring()->SetHierarchyPresent(true);
    file = std::filesystem::path(::testing::TempDir()) / ("kesaSoftAE_" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(file);
    SetSoftAESettingsPathForTests(file);
    previous = platform::setDebugOutputSink(&debugger);
  }
  void TearDown() override {
    platform::setDebugOutputSink(previous);
    SetSoftAESettingsPathForTests({});
    SetSoftAELogSwitch(false);
    ResetSoftAELoggerForTests(true);
    std::filesystem::remove(file);
  }
  std::filesystem::path file;
  platform::CollectingTextSink debugger;
  platform::TextSink* previous = nullptr;
};

constexpr std::uint64_t kMs = 1'000'000;

TEST_F(SoftAELog, TheResultLineOfAStep) {
  int level = 0;
  EXPECT_EQ(AEResultLine(0x20 | 0x200, 2.0, 40 * kMs, 20 * kMs, 40 * kMs, 1.0, 1.0, &level),
            L"Result code: dark, AE Ratio:     2, Action: exposure change, new proj exp:         40 ms, old work exp: "
            L"        20 ms, new work exp:         40 ms, old gain:     1, new gain:     1");
  EXPECT_EQ(level, 3);
  EXPECT_EQ(AEResultLine(0x40, 1.005, 0, 0, 0, 1, 1, &level), L"Result code: good, AE Ratio: 1.005, Action: none");
  EXPECT_EQ(level, 5);
  AEResultLine(0x2 | 0x40, 1.0, 0, 0, 0, 1, 1, &level);
  EXPECT_EQ(level, 6);
  EXPECT_EQ(AEResultLine(0x80000000u, 0.0, 0, 0, 0, 1, 1, &level),
            L"Result code: Error in Software AEAE Ratio:     0, Action: none");
  EXPECT_EQ(level, 7);
  // Pending steps name no times.
  EXPECT_EQ(AEResultLine(0x1 | 0x200, 2.0, 40 * kMs, 20 * kMs, 40 * kMs, 1, 1, &level),
            L"Result code: PendingAE Ratio:     2, Action: exposure change, ");
}

TEST_F(SoftAELog, TheSettingsFileSwitchesTheOutput) {
  ReadSoftAELogSwitch();
  EXPECT_FALSE(SoftAELogSwitch());
  LogAEResult(0x40, 1.0, 0, 0, 0, 1, 1);
  EXPECT_TRUE(Monitoring()->Lines().empty());
  ASSERT_TRUE(platform::ini::writeString(file, "Log", "UseLog", "1"));
  ReadSoftAELogSwitch();
  ASSERT_TRUE(SoftAELogSwitch());
  LogAEResult(0x20 | 0x200, 2.0, 40 * kMs, 20 * kMs, 40 * kMs, 1.0, 1.0);
  const auto lines = Monitoring()->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Acquisition.SoftAE 3 Result code: dark, AE Ratio:     2", 0), 0u) << lines[0];
  LogDebugText(L"Uncompensed histogram");
  EXPECT_EQ(Monitoring()->Lines().back(), "Acquisition.SoftAE 2 Uncompensed histogram");
  EXPECT_TRUE(debugger.texts().empty());
}

TEST_F(SoftAELog, WithoutMonitoringTheDebuggerGetsTheLines) {
  ResetSoftAELoggerForTests(false);
  SetSoftAELogSwitch(true);
  LogAEResult(0x40, 1.0, 0, 0, 0, 1, 1);
  const auto texts = debugger.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Acquisition.SoftAE: Result code: good, AE Ratio:     1, Action: none\n");
  EXPECT_TRUE(Monitoring()->Lines().empty());
}

TEST_F(SoftAELog, AMissingLogManagerIsAskedAgain) {
  ResetSoftAELoggerForTests(true);
  Monitoring()->SetHierarchyPresent(false);
  EXPECT_THROW(GetSoftAELogger(), std::runtime_error);
  LogText(5, L"to the debugger");  // a frame call goes on
  ASSERT_EQ(debugger.texts().size(), 1u);
  Monitoring()->SetHierarchyPresent(true);
  EXPECT_NE(GetSoftAELogger(), nullptr);
  LogText(5, L"to the logger");
  EXPECT_EQ(Monitoring()->Lines().back(), "Acquisition.SoftAE 5 to the logger");
}

}  // namespace
