#pragma once
// The USB back end under the driver framework's bus, chosen by
// "tavren_u3vcore.ini" beside the driver module:
//   [USB] Backend=sim (default) or libusb
//   [Simulator] Cameras=n plugs n simulated cameras at load; CameraK=profile
//   describes the k-th (from 1), the base camera when missing.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(QZ_U3VUSB_BUILD)
#define QZ_U3VUSB_API __attribute__((visibility("default")))
#else
#define QZ_U3VUSB_API
#endif

namespace u3vusb {

struct Choice {
  std::string backend = "sim";
  std::vector<std::string> cameras;  // simulator profiles, one per camera
};

// The choice in folder/"tavren_u3vcore.ini"; a missing file chooses the
// simulator with no camera.
QZ_U3VUSB_API Choice readChoice(const std::filesystem::path& folder);

class QZ_U3VUSB_API Backend {
 public:
  virtual ~Backend();
  virtual std::string name() const = 0;
  // Cameras the back end presents on the bus now.
  virtual std::size_t cameras() const = 0;
};

// Starts the chosen back end; stopping (destruction) takes its cameras off
// the bus. Null with a message for an unknown back end.
QZ_U3VUSB_API std::unique_ptr<Backend> start(const Choice& choice, std::string* error = nullptr);
QZ_U3VUSB_API std::unique_ptr<Backend> startLibusb(std::string* error = nullptr);

}  // namespace u3vusb
