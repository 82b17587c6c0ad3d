// Feature access of the camera's node map and the camera information hooks.
#include <sstream>

#include "call_helpers.h"
#include "crest_camera.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;
using namespace vision::core::nodes;

namespace {
void Log(const char* operation, const std::exception& e) {
  platform::outputDebugString(std::string("### ") + operation + ": " + e.what() + "\n");
}
}  // namespace

void Hidden::GetIntegerValue(const std::string& name, std::int64_t* value) {
  Exchanged([&] { *value = Remote().FindNode<IntegerNode>(name)->Value(); });
}
void Hidden::GetIntegerValue(const std::string& name, std::int32_t* value) {
  std::int64_t wide = 0;
  GetIntegerValue(name, &wide);
  *value = static_cast<std::int32_t>(wide);
}
void Hidden::GetFloatValue(const std::string& name, double* value) {
  Exchanged([&] { *value = Remote().FindNode<FloatNode>(name)->Value(); });
}
void Hidden::GetBooleanValue(const std::string& name, bool* value) {
  Exchanged([&] { *value = Remote().FindNode<BooleanNode>(name)->Value(); });
}
void Hidden::GetStringValue(const std::string& name, std::string* value) {
  Exchanged([&] { *value = Remote().FindNode<StringNode>(name)->Value(); });
}
void Hidden::GetSystemStringValue(const std::string& name, std::string* value) {
  if (!systemNodeMap) throw vision::core::NotInitializedException("The camera is not open.");
  *value = systemNodeMap->FindNode<StringNode>(name)->Value();
}

void Hidden::GetEnumValue(const std::string& name, std::string* entry) {
  Exchanged([&] {
    const auto current = Remote().FindNode<EnumerationNode>(name)->CurrentEntry();
    if (!current) throw vision::core::InvalidCastException("Invalid node cast!");
    *entry = GetNodeName(current->Handle());
  });
}

void Hidden::GetAvailableEnumEntries(const std::string& name,
                                     std::vector<std::shared_ptr<EnumerationEntryNode>>* entries) {
  entries->clear();
  Exchanged([&] {
    for (const auto& entry : Remote().FindNode<EnumerationNode>(name)->Entries())
      if (entry && static_cast<std::int32_t>(entry->AccessStatus()) > 1) entries->push_back(entry);
  });
}

void Hidden::GetFloatRange(const std::string& name, FloatRange* range) {
  Exchanged([&] {
    const auto node = Remote().FindNode<FloatNode>(name);
    const bool fixed = node->IncrementType() == NodeIncrementType::FixedIncrement;
    range->minimum = node->Minimum();
    range->maximum = node->Maximum();
    range->increment = fixed ? node->Increment() : -1.0;
  });
}

void Hidden::GetIntegerRange(const std::string& name, IntegerRange* range) {
  Exchanged([&] {
    const auto node = Remote().FindNode<IntegerNode>(name);
    range->minimum = node->Minimum();
    range->maximum = node->Maximum();
    range->increment = node->Increment();
  });
}

void Hidden::ReadRegisterNode(const std::string& name, std::vector<std::uint8_t>* bytes, std::size_t length) {
  std::vector<std::uint8_t> read(length, 0);
  Exchanged([&] { ReadRegisterFromCInterfaceFunction(*Remote().FindNode<RegisterNode>(name), 0, read); });
  *bytes = std::move(read);
}
void Hidden::WriteRegisterNode(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  Exchanged([&] { WriteRegisterFromCInterfaceFunction(*Remote().FindNode<RegisterNode>(name), bytes); });
}

void Hidden::SetIntegerValue(const std::string& name, std::int64_t value) {
  Exchanged([&] { Remote().FindNode<IntegerNode>(name)->SetValue(value); });
}
void Hidden::SetIntegerValue(const std::string& name, std::int32_t value) {
  SetIntegerValue(name, static_cast<std::int64_t>(value));
}
void Hidden::SetFloatValue(const std::string& name, double value) {
  Exchanged([&] { Remote().FindNode<FloatNode>(name)->SetValue(value); });
}
void Hidden::SetBooleanValue(const std::string& name, bool value) {
  Exchanged([&] { Remote().FindNode<BooleanNode>(name)->SetValue(value); });
}

void Hidden::SetEnumValue(const std::string& name, const std::string& entry) {
  Exchanged([&] {
    // The entry first: one the camera lacks fails before the enumeration is touched.
    const auto entryNode = Remote().FindNode<EnumerationEntryNode>(entry);
    Remote().FindNode<EnumerationNode>(name)->SetCurrentEntry(entryNode);
  });
}

// Temperature and status LED.

bool Hidden::HasTemperature() {
  try {
    return Remote().HasNode("DeviceTemperature");
  } catch (const std::exception& e) {
    Log("HasTemperature", e);
    return false;
  }
}

bool Hidden::GetTemperature(double* degrees) {
  try {
    GetFloatValue("DeviceTemperature", degrees);
    return true;
  } catch (const std::exception& e) {
    Log("GetTemperature", e);
    return false;
  }
}

bool Hidden::GetStatusLED(int* state) {
  if (!ledAvailable) return false;
  try {
    SetEnumValue("LEDSelector", "EnumEntry_LEDSelector_LEDStatus");
    std::string entry;
    GetEnumValue("LEDTriggerSource", &entry);
    const auto found = ledTriggerSourceIndices.find(entry);
    *state = found == ledTriggerSourceIndices.end() ? 0 : found->second;
    return true;
  } catch (const std::exception& e) {
    Log("GetStatusLED", e);
    return false;
  }
}

bool Hidden::SetStatusLED(int state) {
  if (!ledAvailable) return false;
  try {
    SetEnumValue("LEDSelector", "EnumEntry_LEDSelector_LEDStatus");
    SetEnumValue("LEDTriggerSource", ledTriggerSourceEntries.at(state));
    return true;
  } catch (const std::exception& e) {
    Log("SetStatusLED", e);
    return false;
  }
}

// Camera information.

bool CVRN_CrestCamera::GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = static_cast<std::uint16_t>(static_cast<std::int32_t>(hidden_->pixelWidthUm * 1000.0));
  *height = static_cast<std::uint16_t>(static_cast<std::int32_t>(hidden_->pixelHeightUm * 1000.0));
  return true;
}

bool CVRN_CrestCamera::GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = static_cast<std::uint16_t>(hidden_->sensorWidth);
  *height = static_cast<std::uint16_t>(hidden_->sensorHeight);
  return true;
}

// The temperature is read as the temperature control reads it, without the camera lock: a stop that
// comes meanwhile must not find the camera held by a read the camera leaves unanswered.
std::wstring CVRN_CrestCamera::TemperatureText() {
  const CDriverHidden::Call call(*hidden_);
  const auto turn = ReadTurn();
  double degrees = 0;
  if (!turn || !hidden_->HasTemperature() || !hidden_->GetTemperature(&degrees)) return {};
  std::wostringstream text;
  text << degrees << L"\u00b0C";
  return text.str();
}

std::wstring CVRN_CrestCamera::GetInfoStringImpl(std::int32_t type, void*) {
  if (type == 3) return TemperatureText();
  std::lock_guard lock(lock_);
  switch (type) {
    case 1: return hidden_->driverVersion;
    case 2: return hidden_->shortSerialNumber;
    case 5: return hidden_->firmwareVersion;
    case 6: return GetName();
    case 7: return hidden_->cameraApiVersion;
    default: return {};
  }
}

}  // namespace kvi::cdk
