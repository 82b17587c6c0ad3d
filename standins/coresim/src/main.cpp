// CoreSim: the USB-core camera simulator program. It serves one simulated
// camera through the simulator's pipes until its standard input closes.
//   CoreSim [--frame WIDTHxHEIGHTxBYTES] [--interval-us N] [--product-id N]
// A frame is 1 to 65535 pixels wide and high, 1 to 8 bytes a pixel, and at
// most 256 MiB.
// Product id 7 (QZ660) or 5 (QZM660) plays that camera, whose frames follow
// its settings (--frame is then not used).
// Lines on its standard input play a camera that is slow with its frames;
// each is answered "done <line>" once in force:
//   stall BYTES            the next frame stops after its first BYTES
//   resume                 the stalled frame goes on
//   trickle BYTES MICROS   frames go in pieces of BYTES, one each MICROS (0 0: whole)
//   late COMMAND MILLIS    the answers to that vendor command (decimal or 0x) come MILLIS late (0: at once)
//   split MILLIS           each answer's words follow its header MILLIS later, as from a starved simulator (0: at once)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "coresim/qz660_camera.h"
#include "coresim/usbcore_device.h"

namespace {

// The whole text as a number of the given base within [0, max].
bool numberIn(const char* text, int base, unsigned long long max, unsigned long long& out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, base);
  return errno == 0 && *end == '\0' && out <= max;
}

// "WIDTHxHEIGHTxBYTES", each a plain decimal number, the frame within its bounds.
bool frameIn(const char* text, unsigned& width, unsigned& height, unsigned& bytes) {
  if (!text) return false;
  const std::string whole = text;
  const auto first = whole.find('x');
  const auto second = first == std::string::npos ? std::string::npos : whole.find('x', first + 1);
  if (second == std::string::npos) return false;
  unsigned long long w = 0, h = 0, b = 0;
  if (!numberIn(whole.substr(0, first).c_str(), 10, 65535, w) ||
      !numberIn(whole.substr(first + 1, second - first - 1).c_str(), 10, 65535, h) ||
      !numberIn(whole.substr(second + 1).c_str(), 10, 8, b) || w == 0 || h == 0 || b == 0 ||
      w * h * b > (256ull << 20))
    return false;
  width = static_cast<unsigned>(w);
  height = static_cast<unsigned>(h);
  bytes = static_cast<unsigned>(b);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned width = 640, height = 480, bytes = 3, productId = 0x0660;
  long intervalUs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--frame" && frameIn(value, width, height, bytes)) {
      ++i;
    } else if (unsigned long long n = 0; arg == "--interval-us" && numberIn(value, 10, 60'000'000, n)) {
      intervalUs = static_cast<long>(n);
      ++i;
    } else if (arg == "--product-id" && numberIn(value, 0, 0xFFFF, n)) {
      productId = static_cast<unsigned>(n);
      ++i;
    } else {
      std::fprintf(stderr, "usage: CoreSim [--frame WxHxB] [--interval-us N] [--product-id N]\n");
      return 2;
    }
  }
  auto device = std::make_shared<coresim::UsbCoreDevice>(productId);
  device->setGeneratedFrame(width, height, bytes);
  std::shared_ptr<coresim::Qz660Controls> qz660;
  if (productId == 7 || productId == 5) qz660 = coresim::playQz660(*device, productId);
  device->setFrameInterval(std::chrono::microseconds(intervalUs));
  std::string error;
  auto server = coresim::CoreSimServer::start(device, &error);
  if (!server) {
    std::fprintf(stderr, "CoreSim: cannot serve the stream pipe: %s\n", error.c_str());
    return 1;
  }
  std::printf("CoreSim ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    unsigned long bytes = 0, micros = 0, millis = 0;
    unsigned long long command = 0;
    if (std::sscanf(line.c_str(), "stall %lu", &bytes) == 1) {
      device->stallNextFrame(bytes);
    } else if (std::sscanf(line.c_str(), "split %lu", &millis) == 1 && millis <= 60000) {
      device->splitAnswers(std::chrono::milliseconds(millis));
    } else if (line == "resume") {
      device->resumeFrame();
    } else if (std::sscanf(line.c_str(), "trickle %lu %lu", &bytes, &micros) == 2) {
      device->trickleFrames(bytes, std::chrono::microseconds(micros));
    } else if (char word[24] = {}; std::sscanf(line.c_str(), "late %23s %lu", word, &millis) == 2 && millis <= 60000 &&
                                    numberIn(word, 0, 0xFFFFFFFFu, command)) {
      device->answerLate(static_cast<std::uint32_t>(command), std::chrono::milliseconds(millis));
    } else {
      continue;
    }
    std::printf("done %s\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}
