#include "u3vusb/backend.h"

#include "platform/ini.h"
#include "u3vsim.h"

namespace u3vusb {

Backend::~Backend() = default;

Choice readChoice(const std::filesystem::path& folder) {
  const auto ini = folder / "tavren_u3vcore.ini";
  Choice c;
  c.backend = platform::ini::getString(ini, "USB", "Backend", "sim");
  for (char& ch : c.backend) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const int count = platform::ini::getInt(ini, "Simulator", "Cameras", 0);
  for (int k = 1; k <= count && k <= 64; ++k)
    c.cameras.push_back(platform::ini::getString(ini, "Simulator", "Camera" + std::to_string(k), ""));
  return c;
}

namespace {

// Simulated cameras plugged at load and unplugged at stop.
class SimBackend : public Backend {
 public:
  explicit SimBackend(const std::vector<std::string>& profiles) {
    for (const auto& p : profiles) {
      const int id = u3vsim_plug(p.c_str());
      if (id > 0) ids_.push_back(id);
    }
  }
  ~SimBackend() override {
    for (int id : ids_) u3vsim_unplug(id, 0);
  }
  std::string name() const override { return "sim"; }
  std::size_t cameras() const override { return ids_.size(); }
  const std::vector<int>& ids() const { return ids_; }

 private:
  std::vector<int> ids_;
};

}  // namespace

std::unique_ptr<Backend> start(const Choice& choice, std::string* error) {
  if (choice.backend == "sim") return std::make_unique<SimBackend>(choice.cameras);
  if (choice.backend == "libusb") return startLibusb(error);
  if (error) *error = "unknown USB back end: " + choice.backend;
  return nullptr;
}

}  // namespace u3vusb
