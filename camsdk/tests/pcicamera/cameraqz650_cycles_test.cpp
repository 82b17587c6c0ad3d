// The PCI camera created, started and deleted again and again through the
// exported functions, as an application that opens the camera for each job
// does: nothing of a deleted camera stays behind in the process.
#include <cstdlib>
#include <fstream>
#include <string>

#include "pcicamera/qz650_fixture.h"

// Present only in a sanitizer build; weak, so that the plain build links without it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace qz650test;

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Heap in use under a sanitizer (whose own allocator keeps freed memory
// quarantined, so that resident memory says little), else resident memory.
long memoryKb() {
  if (__sanitizer_get_current_allocated_bytes != nullptr)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
  return residentKb();
}

const char* memoryKind() { return __sanitizer_get_current_allocated_bytes != nullptr ? "heap in use" : "resident memory"; }

using Qz650Cycles = Qz650Test;

TEST_F(Qz650Cycles, CreateStartDeleteAgainAndAgainKeepsMemoryAtTheTenthCycle) {
  ctl_->PresentBoard(0, board());
  long tenth = 0;
  for (int cycle = 1; cycle <= 100; ++cycle) {
    Callbacks callbacks;
    CAM_HANDLE camera = CAM_CreateCameraEx("QZ650:1", 1);
    ASSERT_NE(camera, nullptr) << "cycle " << cycle;
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &Callbacks::Entry, &callbacks), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, nullptr), 1) << "cycle " << cycle;
    const bool started = callbacks.waitFor(kCAM_INITCAMERAEX, 1, kStartUp);
    ASSERT_EQ(CAM_DeleteCameraEx(camera, 1), 1) << "cycle " << cycle;
    ASSERT_TRUE(started) << "cycle " << cycle;
    ASSERT_EQ(callbacks.of(kCAM_INITCAMERAEX)[0].error, 0) << "cycle " << cycle;
    ASSERT_EQ(ctl_->OpenHandles(), 0) << "cycle " << cycle;
    ASSERT_EQ(ctl_->MappedBuffers(), 0) << "cycle " << cycle;
    // The stand-in's record of the calls is this test's, not the camera's.
    ctl_->ClearCallLog();
    const long now = memoryKb();
    if (cycle == 10) tenth = now;
    if (cycle > 10) {
      ASSERT_LT(now - tenth, 2048) << memoryKind() << " after cycle " << cycle << " grew from " << tenth << " kB to "
                                   << now << " kB";
    }
  }
}

}  // namespace
