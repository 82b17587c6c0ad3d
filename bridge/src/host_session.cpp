#include "qzbridge/host_session.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "qzbridge/credentials.h"

namespace qzbridge {

using nlohmann::json;

HostSession::HostSession() : HostSession([] { return std::make_unique<ServiceComposition>(); }) {}

HostSession::HostSession(CompositionFactory factory) : factory_(std::move(factory)) {}

HostSession::~HostSession() { stopBridge(); }

json HostSession::hello() const {
  return json{{"compiledSdks", json::array({"corlis", "ostrel"})},
              {"credentialPersistence", true},
              {"hostVersion", "0.1.0"},
              {"methods", json::array({"host.hello", "settings.get", "bridge.start", "bridge.stop", "bridge.status",
                                       "host.shutdown"})},
              {"protocolVersion", 1}};
}

json HostSession::getSettings() const {
  const StoredCredentials c = loadStoredCredentials(false);
  return json{{"endpoint", c.endpoint},
              {"hasStoredApiKey", c.hasStoredApiKey},
              {"mode", "auto"},
              {"rememberApiKey", true},
              {"sdk", "corlis"}};
}

json HostSession::status() const {
  std::int64_t uptime = 0;
  if (composition_) {
    uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startedAt_).count();
  }
  std::uint64_t sent = 0, dropped = 0;
  bool connected = false;
  if (const BridgeController* c = composition_ ? composition_->controller() : nullptr) {
    sent = c->framesSent();
    dropped = c->framesDropped();
    connected = c->wsConnected();
  }
  return json{{"framesDropped", dropped}, {"framesSent", sent}, {"mode", mode_},  {"sdk", sdk_},
              {"started", started_},      {"uptimeSeconds", uptime}, {"wsConnected", connected}};
}

namespace {

// Zero-fills the characters of a string held in a JSON value.
void zeroJsonString(json& value) {
  if (auto* s = value.get_ptr<std::string*>()) std::memset(s->data(), 0, s->size());
}

}  // namespace

std::optional<json> HostSession::startBridge(json& params, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<json> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (started_) return fail("bridge is already started");

  auto member = [&](const char* key) -> json* {
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  json* endpointJ = member("endpoint");
  json* apiKeyJ = member("apiKey");
  json* modeJ = member("mode");
  json* sdkJ = member("sdk");
  json* rememberJ = member("rememberApiKey");
  json* insecureJ = member("allowInsecureWs");
  if (!endpointJ || !endpointJ->is_string() || !apiKeyJ || !apiKeyJ->is_string() || !modeJ || !modeJ->is_string() ||
      !sdkJ || !sdkJ->is_string() || !rememberJ || !rememberJ->is_boolean() || !insecureJ || !insecureJ->is_boolean()) {
    return fail("bridge.start requires endpoint, apiKey, mode, sdk, rememberApiKey and allowInsecureWs");
  }
  // The key inside the request is zeroed on every way out.
  struct ZeroOnExit {
    json* value;
    ~ZeroOnExit() { zeroJsonString(*value); }
  } zeroKey{apiKeyJ};

  const auto mode = parseCameraMode(modeJ->get_ref<const std::string&>());
  const auto sdk = parseCameraSdk(sdkJ->get_ref<const std::string&>());
  if (!mode || !sdk) return fail("invalid camera mode or SDK");

  const std::string& endpoint = endpointJ->get_ref<const std::string&>();
  const bool remember = rememberJ->get<bool>();
  const bool allowInsecure = insecureJ->get<bool>();

  ServiceComposition::Args args;
  args.apiKey = apiKeyJ->get_ref<const std::string&>();
  struct WipeOnExit {
    std::string& s;
    ~WipeOnExit() { secureWipe(s); }
  } wipeArgsKey{args.apiKey};

  if (args.apiKey.empty() && remember) {
    StoredCredentials stored = loadStoredCredentials(true);
    if (stored.hasStoredApiKey) args.apiKey = stored.apiKey;
    secureWipe(stored.apiKey);
  }

  auto endpointWide = platform::utf8ToUtf16(endpoint);
  auto keyWide = platform::utf8ToUtf16(args.apiKey);
  if (!endpointWide || !keyWide) return fail("settings contain invalid UTF-8");
  // The key goes into an HTTP header: a CR or LF would start a header of its own.
  if (std::any_of(args.apiKey.begin(), args.apiKey.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
      })) {
    secureWipe(*keyWide);
    return fail("apiKey contains control characters");
  }

  writeStoredEndpoint(*endpointWide);
  bool hasStoredApiKey = false;
  if (remember) {
    // An empty key is written as given, but it is no stored key.
    hasStoredApiKey = writeStoredApiKey(*keyWide) && !keyWide->empty();
  } else {
    deleteStoredApiKey();
  }
  secureWipe(*keyWide);

  args.endpoint = endpoint;
  args.mode = mode;
  args.sdk = sdk;
  args.allowInsecureWs = allowInsecure;

  auto composition = factory_();
  std::string startError;
  if (!composition->start(args, &startError)) {
    composition->stop();
    return fail(startError);
  }
  composition_ = std::move(composition);
  started_ = true;
  startedAt_ = std::chrono::steady_clock::now();
  mode_ = cameraModeName(*mode);
  sdk_ = cameraSdkName(*sdk);
  json result = status();
  result["hasStoredApiKey"] = hasStoredApiKey;
  return result;
}

json HostSession::stopBridge() {
  if (composition_) {
    composition_->stop();
    leftCommandRunning_ = leftCommandRunning_ || composition_->leftCommandRunning();
    composition_.reset();
  }
  started_ = false;
  mode_ = "auto";
  sdk_ = "corlis";
  return status();
}

}  // namespace qzbridge
