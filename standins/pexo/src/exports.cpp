// The SDK's entry points (all but Pexo_put_Roi, see roi_export.cpp) and the
// stand-in's test control exports.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "entry.h"
#include "pexo/pexo_standin.h"

using namespace pexo_standin;

namespace {

std::string n(long long v) { return std::to_string(v); }

std::string sizeText(const int* w, const int* h) { return "width=" + n(*w) + " height=" + n(*h); }

// Calls that take no handle: faults can only be aimed at them with "*".
template <typename Body>
auto global(const char* function, Body body) -> decltype(body(std::declval<std::string&>())) {
  using R = decltype(body(std::declval<std::string&>()));
  try {
    std::string out;
    R r = body(out);
    Sdk::instance().log(std::string(function) + " " + out);
    return r;
  } catch (...) {
    return R{};
  }
}

}  // namespace

PEXO_EXPORT int Pexo_EnumV2(PexoDeviceV2* devices) {
  return global("Pexo_EnumV2", [&](std::string& out) -> int {
    Sdk& sdk = Sdk::instance();
    if (auto fault = sdk.takeFault("", {"Pexo_EnumV2"})) {
      out = "-> " + resultText(*fault);
      return *fault;
    }
    if (!devices) {
      out = "-> " + resultText(PEXO_E_POINTER);
      return PEXO_E_POINTER;
    }
    std::shared_ptr<const Config> keep;
    const auto plugged = sdk.pluggedDevices(&keep);
    const size_t count = std::min<size_t>(plugged.size(), PEXO_MAX_DEVICES);
    std::memset(devices, 0, count * sizeof(PexoDeviceV2));
    for (size_t i = 0; i < count; ++i) {
      const Device& d = *plugged[i];
      std::copy_n(d.displayName.begin(), std::min<size_t>(d.displayName.size(), 64), devices[i].displayname);
      std::copy_n(d.id.begin(), std::min<size_t>(d.id.size(), 64), devices[i].id);
      devices[i].model = d.hasModelRecord ? &d.record : nullptr;
    }
    out = "-> " + n(static_cast<long long>(count));
    return static_cast<int>(count);
  });
}

PEXO_EXPORT PexoHandle Pexo_Open(const char16_t* idAndOptions) {
  return global("Pexo_Open", [&](std::string& out) -> PexoHandle {
    // "<id>;key=value;...": the only option is the white-balance mode.
    std::u16string text = idAndOptions ? std::u16string(idAndOptions) : std::u16string();
    out = idAndOptions ? "text=\"" + printable(text) + "\" -> " : "text=null -> ";
    const auto semi = text.find(u';');
    const std::u16string id = text.substr(0, semi);
    bool wbRgb = false;
    for (size_t pos = semi; pos != std::u16string::npos;) {
      const auto next = text.find(u';', pos + 1);
      const auto option = text.substr(pos + 1, next == std::u16string::npos ? next : next - pos - 1);
      if (option == u"wb=rgb") {
        wbRgb = true;
      } else if (option == u"wb=temptint") {
        wbRgb = false;
      } else {
        out += "null (unknown option \"" + printable(option) + "\")";
        return nullptr;
      }
      pos = next;
    }
    std::string why;
    PexoHandle h = Sdk::instance().open(id, !idAndOptions, wbRgb, &why);
    if (!h) {
      out += "null (" + why + ")";
      return nullptr;
    }
    auto camera = Sdk::instance().find(h);
    out += "handle=" + n(static_cast<long long>(camera ? camera->number() : 0)) + " id=" +
           (camera ? camera->key() : std::string("?")) + (wbRgb ? " wb=rgb" : "");
    return h;
  });
}

PEXO_EXPORT void Pexo_Close(PexoHandle h) {
  global("Pexo_Close", [&](std::string& out) -> int {
    auto camera = Sdk::instance().find(h);
    const std::string who = camera ? "id=" + camera->key() + " -> " : "handle=unknown -> ";
    const PexoResult r = Sdk::instance().close(h);
    if (r == PEXO_E_WRONG_THREAD)
      out = who + "refused: called on its own callback thread";
    else
      out = who + (r < 0 ? "ignored: unknown handle" : "closed");
    return 0;
  });
}

PEXO_EXPORT const char16_t* Pexo_Version() {
  return global("Pexo_Version", [&](std::string& out) -> const char16_t* {
    if (auto fault = Sdk::instance().takeFault("", {"Pexo_Version"})) {
      out = "-> null";
      return nullptr;
    }
    // Configurations are kept until unload, so the text outlives a reload.
    auto config = Sdk::instance().config();
    out = "-> " + printable(config->version);
    return config->version.c_str();
  });
}

PEXO_EXPORT PexoResult Pexo_StartPullModeWithCallback(PexoHandle h, PexoEventCallback callback, void* context) {
  return onCamera("Pexo_StartPullModeWithCallback", h, callback ? "" : "callback=null",
                  {"Pexo_StartPullModeWithCallback"}, WhenLost::Allow,
                  [&](Camera& c, std::string&) { return c.startPull(callback, context); });
}

PEXO_EXPORT PexoResult Pexo_Stop(PexoHandle h) {
  return onCamera("Pexo_Stop", h, "", {"Pexo_Stop"}, WhenLost::Allow,
                  [&](Camera& c, std::string&) { return c.stop(); });
}

PEXO_EXPORT PexoResult Pexo_PullImageV4(PexoHandle h, void* image, int still, int bits, int rowPitch,
                                        PexoFrameInfoV4* info) {
  const bool peek = image == nullptr;
  const std::string kind = still ? ":still" : ":live";
  const std::string stage = peek ? "peek" : "pull";
  const std::string args = "peek=" + n(peek) + " still=" + n(still) + " bits=" + n(bits) + " pitch=" + n(rowPitch);
  return onCamera("Pexo_PullImageV4", h, args, {stage + kind, stage, "Pexo_PullImageV4"}, WhenLost::Refuse,
                  [&](Camera& c, std::string& out) {
                    const bool shrink = !peek && Sdk::instance().takeFault(c.key(), {"resize"}).has_value();
                    return c.pull(image, still != 0, bits, rowPitch, info, shrink, &out);
                  });
}

PEXO_EXPORT PexoResult Pexo_Snap(PexoHandle h, uint32_t resolutionIndex) {
  return onCamera("Pexo_Snap", h, "index=" + n(static_cast<int32_t>(resolutionIndex)), {"Pexo_Snap"},
                  WhenLost::Refuse, [&](Camera& c, std::string&) { return c.snap(resolutionIndex); });
}

PEXO_EXPORT PexoResult Pexo_put_eSize(PexoHandle h, uint32_t resolutionIndex) {
  return onCamera("Pexo_put_eSize", h, "index=" + n(resolutionIndex), {"Pexo_put_eSize"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.putESize(resolutionIndex); });
}

PEXO_EXPORT PexoResult Pexo_get_Size(PexoHandle h, int* width, int* height) {
  return onCamera("Pexo_get_Size", h, "", {"Pexo_get_Size"}, WhenLost::Refuse, [&](Camera& c, std::string& out) {
    const PexoResult r = c.getSize(width, height);
    if (r >= 0) out = sizeText(width, height);
    return r;
  });
}

PEXO_EXPORT PexoResult Pexo_get_FinalSize(PexoHandle h, int* width, int* height) {
  return onCamera("Pexo_get_FinalSize", h, "", {"Pexo_get_FinalSize"}, WhenLost::Refuse,
                  [&](Camera& c, std::string& out) {
                    const PexoResult r = c.getFinalSize(width, height);
                    if (r >= 0) out = sizeText(width, height);
                    return r;
                  });
}

PEXO_EXPORT PexoResult Pexo_get_FwVersion(PexoHandle h, char version[16]) {
  return onCamera("Pexo_get_FwVersion", h, "", {"Pexo_get_FwVersion"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.getFwVersion(version); });
}

PEXO_EXPORT PexoResult Pexo_put_Option(PexoHandle h, uint32_t option, int value) {
  return onCamera("Pexo_put_Option", h, "option=" + n(option) + " value=" + n(value),
                  {"Pexo_put_Option:" + n(option), "Pexo_put_Option"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.putOption(option, value); });
}

PEXO_EXPORT PexoResult Pexo_get_Option(PexoHandle h, uint32_t option, int* value) {
  return onCamera("Pexo_get_Option", h, "option=" + n(option), {"Pexo_get_Option:" + n(option), "Pexo_get_Option"},
                  WhenLost::Refuse, [&](Camera& c, std::string& out) {
                    const PexoResult r = c.getOption(option, value);
                    if (r >= 0) out = "value=" + n(*value);
                    return r;
                  });
}

PEXO_EXPORT PexoResult Pexo_put_AutoExpoEnable(PexoHandle h, int enable) {
  return onCamera("Pexo_put_AutoExpoEnable", h, "enable=" + n(enable), {"Pexo_put_AutoExpoEnable"},
                  WhenLost::Refuse, [&](Camera& c, std::string&) { return c.putAutoExpo(enable); });
}

PEXO_EXPORT PexoResult Pexo_put_ExpoTime(PexoHandle h, uint32_t microseconds) {
  return onCamera("Pexo_put_ExpoTime", h, "us=" + n(microseconds), {"Pexo_put_ExpoTime"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.putExpoTime(microseconds); });
}

PEXO_EXPORT PexoResult Pexo_put_ExpoAGain(PexoHandle h, uint16_t gain) {
  return onCamera("Pexo_put_ExpoAGain", h, "gain=" + n(gain), {"Pexo_put_ExpoAGain"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.putExpoGain(gain); });
}

PEXO_EXPORT PexoResult Pexo_get_ExpoAGainRange(PexoHandle h, uint16_t* minimum, uint16_t* maximum,
                                               uint16_t* defaultGain) {
  return onCamera("Pexo_get_ExpoAGainRange", h, "", {"Pexo_get_ExpoAGainRange"}, WhenLost::Refuse,
                  [&](Camera& c, std::string& out) {
                    const PexoResult r = c.getExpoGainRange(minimum, maximum, defaultGain);
                    if (r >= 0) out = "min=" + n(*minimum) + " max=" + n(*maximum) + " default=" + n(*defaultGain);
                    return r;
                  });
}

PEXO_EXPORT PexoResult Pexo_AwbInit(PexoHandle h, PexoWhiteBalanceCallback done, void* context) {
  return onCamera("Pexo_AwbInit", h, "", {"Pexo_AwbInit"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.awbInit(done, context); });
}

PEXO_EXPORT PexoResult Pexo_put_WhiteBalanceGain(PexoHandle h, int gain[3]) {
  const std::string args = gain ? "gain=" + n(gain[0]) + "," + n(gain[1]) + "," + n(gain[2]) : "gain=null";
  return onCamera("Pexo_put_WhiteBalanceGain", h, args, {"Pexo_put_WhiteBalanceGain"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.putWhiteBalanceGain(gain); });
}

PEXO_EXPORT int PexoStandin_Command(const char* command) {
  if (!command) return -1;
  try {
    return Sdk::instance().command(command);
  } catch (...) {
    return -1;
  }
}

PEXO_EXPORT size_t PexoStandin_CallLog(char* buffer, size_t size) {
  try {
    const std::string text = Sdk::instance().logText();
    if (buffer && size > 0) {
      const size_t count = std::min(text.size(), size - 1);
      std::memcpy(buffer, text.data(), count);
      buffer[count] = '\0';
    }
    return text.size();
  } catch (...) {
    return 0;
  }
}

// The exports keep the types that callers bind them with.
static_assert(std::is_same_v<decltype(&Pexo_EnumV2), Pexo_EnumV2_t>);
static_assert(std::is_same_v<decltype(&Pexo_Open), Pexo_Open_t>);
static_assert(std::is_same_v<decltype(&Pexo_Close), Pexo_Close_t>);
static_assert(std::is_same_v<decltype(&Pexo_Version), Pexo_Version_t>);
static_assert(std::is_same_v<decltype(&Pexo_StartPullModeWithCallback), Pexo_StartPullModeWithCallback_t>);
static_assert(std::is_same_v<decltype(&Pexo_Stop), Pexo_Stop_t>);
static_assert(std::is_same_v<decltype(&Pexo_PullImageV4), Pexo_PullImageV4_t>);
static_assert(std::is_same_v<decltype(&Pexo_Snap), Pexo_Snap_t>);
static_assert(std::is_same_v<decltype(&Pexo_put_eSize), Pexo_put_eSize_t>);
static_assert(std::is_same_v<decltype(&Pexo_get_Size), Pexo_get_Size_t>);
static_assert(std::is_same_v<decltype(&Pexo_get_FinalSize), Pexo_get_FinalSize_t>);
static_assert(std::is_same_v<decltype(&Pexo_get_FwVersion), Pexo_get_FwVersion_t>);
static_assert(std::is_same_v<decltype(&Pexo_put_Option), Pexo_put_Option_t>);
static_assert(std::is_same_v<decltype(&Pexo_get_Option), Pexo_get_Option_t>);
static_assert(std::is_same_v<decltype(&Pexo_put_AutoExpoEnable), Pexo_put_AutoExpoEnable_t>);
static_assert(std::is_same_v<decltype(&Pexo_put_ExpoTime), Pexo_put_ExpoTime_t>);
static_assert(std::is_same_v<decltype(&Pexo_put_ExpoAGain), Pexo_put_ExpoAGain_t>);
static_assert(std::is_same_v<decltype(&Pexo_get_ExpoAGainRange), Pexo_get_ExpoAGainRange_t>);
static_assert(std::is_same_v<decltype(&Pexo_AwbInit), Pexo_AwbInit_t>);
static_assert(std::is_same_v<decltype(&Pexo_put_WhiteBalanceGain), Pexo_put_WhiteBalanceGain_t>);
static_assert(std::is_same_v<decltype(&PexoStandin_Command), PexoStandin_Command_t>);
static_assert(std::is_same_v<decltype(&PexoStandin_CallLog), PexoStandin_CallLog_t>);
