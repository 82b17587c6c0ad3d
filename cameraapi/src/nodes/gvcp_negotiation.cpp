// The GigE Vision command length: test writes of growing length to the
// camera's test register, the producer's command length raised before each.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "moduletree/device.h"
#include "nodes/feature_nodes.h"
#include "nodes/node_map.h"
#include "nodes/value_nodes.h"

namespace vision::internal {

namespace {

constexpr std::int32_t kFirstLength = 536;
constexpr std::int32_t kStep = 256;
// What the producer's command length adds to a test write.
constexpr std::int64_t kHeader = 36;
// A command never passes this length, whatever limit a camera reports.
constexpr std::int64_t kLargestCommand = 65535;

template <class T>
std::shared_ptr<T> Typed(NodeMap& map, const std::string& name) {
  auto node = std::dynamic_pointer_cast<T>(map.FindNode(name));
  if (!node) throw InternalErrorException("The node " + name + " is not of the kind the negotiation needs!");
  return node;
}

}  // namespace

void NegotiateGVCPCommandLength(const std::shared_ptr<Device>& device) {
  const auto localMaps = device->GetNodeMaps();
  const auto remoteMaps = device->GetRemoteDevice()->GetNodeMaps();
  if (localMaps.empty() || remoteMaps.empty()) return;
  NodeMap& remote = *remoteMaps.front();
  NodeMap& local = *localMaps.front();
  if (!remote.GetHasNode("GevGVCPCMDLengthTest") || !remote.GetHasNode("GevGVCPCMDLength") ||
      !local.GetHasNode("GevGVCPCMDLength"))
    return;
  const auto testRegister = Typed<RegisterNode>(remote, "GevGVCPCMDLengthTest");
  const auto remoteLength = Typed<IntegerNode>(remote, "GevGVCPCMDLength");
  const auto localLength = Typed<IntegerNode>(local, "GevGVCPCMDLength");

  std::int32_t length = kFirstLength;
  std::int32_t step = kStep;
  std::string pattern(static_cast<size_t>(length), '0');
  try {
    for (;;) {
      testRegister->Write(std::vector<std::uint8_t>(pattern.begin(), pattern.begin() + length));
      step = length % kStep == 0 ? kStep : kStep - length % kStep;
      pattern.append(static_cast<size_t>(step), '0');
      length += step;
      // The camera's limit, and ours: the length never passes 65,535 bytes.
      if (remoteLength->GetValue(0) < length || length + kHeader > kLargestCommand) break;
      localLength->SetValue(length + kHeader);
    }
  } catch (const std::exception&) {
    if (length > kFirstLength) {
      length -= step;
      const std::int64_t limit = remoteLength->GetValue(0);
      localLength->SetValue(limit < length + kHeader ? limit : length + kHeader);
    }
  }
}

}  // namespace vision::internal
