#pragma once
// The one object that holds the running bridge for the desktop host.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qzbridge/composition.h"

namespace qzbridge {

class HostSession {
 public:
  // Makes the composition of each bridge.start; tests put in their own factories.
  using CompositionFactory = std::function<std::unique_ptr<ServiceComposition>()>;

  HostSession();
  explicit HostSession(CompositionFactory factory);
  ~HostSession();

  nlohmann::json hello() const;
  nlohmann::json getSettings() const;
  // params may be changed: the API key in it is overwritten with zeros.
  std::optional<nlohmann::json> startBridge(nlohmann::json& params, std::string* error);
  nlohmann::json status() const;
  nlohmann::json stopBridge();

  bool started() const { return started_; }
  // A stop left a camera command running: the program must end without the
  // clean-up that could meet it (see ServiceComposition::leftCommandRunning).
  bool leftCommandRunning() const { return leftCommandRunning_; }

 private:
  CompositionFactory factory_;
  std::unique_ptr<ServiceComposition> composition_;
  bool started_ = false;
  bool leftCommandRunning_ = false;
  std::string mode_ = "auto";
  std::string sdk_ = "corlis";
  std::chrono::steady_clock::time_point startedAt_{};
};

}  // namespace qzbridge
