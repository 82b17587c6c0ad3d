// The monitoring stand-in as the plug-ins use it: loaded by name, bound by name.
#include <gtest/gtest.h>

#include <memory>

#include "monitoring/log4wv.h"
#include "platform/module.h"

namespace {

struct Bound {
  std::unique_ptr<platform::Module> module =
      platform::Module::load(platform::programFolder() / platform::moduleFileName(log4wv::kLibraryBaseName));
  log4wv::GetLogManagerFunction manager = nullptr;
  log4wv::GetLevelFunction level = nullptr;
  log4wv::IMonitoringControl* control = nullptr;
  Bound() {
    if (!module) return;
    manager = reinterpret_cast<log4wv::GetLogManagerFunction>(module->symbol("log4wv_GetLogManager"));
    level = reinterpret_cast<log4wv::GetLevelFunction>(module->symbol("log4wv_GetLevel"));
    auto c = reinterpret_cast<log4wv::ControlFunction>(module->symbol("Monitoring_Control"));
    control = c ? c() : nullptr;
  }
};

TEST(Monitoring, NamedLoggersWriteWithTheirLevel) {
  Bound m;
  ASSERT_TRUE(m.manager && m.level && m.control);
  m.control->Clear();
  log4wv::Hierarchy* hierarchy = m.manager()->hierarchy;
  ASSERT_NE(hierarchy, nullptr);
  log4wv::Logger* softAe = hierarchy->GetLogger(L"Acquisition.SoftAE");
  ASSERT_NE(softAe, nullptr);
  EXPECT_EQ(hierarchy->GetLogger(L"Acquisition.SoftAE"), softAe);
  log4wv::Level level(0);
  ASSERT_EQ(m.level(3, &level), 1);
  softAe->Log(level, L"Result code: dark, ");
  hierarchy->GetLogger(L"Acquisition.WhiteBalance")->Debug(L"Whitebalance Finished");
  EXPECT_EQ(m.control->Lines(), (std::vector<std::string>{"Acquisition.SoftAE 3 Result code: dark, ",
                                                          "Acquisition.WhiteBalance 2 Whitebalance Finished"}));
  EXPECT_EQ(m.level(5, nullptr), 0);
}

TEST(Monitoring, TheHierarchyCanBeLeftUnset) {
  Bound m;
  ASSERT_TRUE(m.manager && m.control);
  m.control->SetHierarchyPresent(false);
  EXPECT_EQ(m.manager()->hierarchy, nullptr);
  m.control->SetHierarchyPresent(true);
  EXPECT_NE(m.manager()->hierarchy, nullptr);
}

}  // namespace
