#include "nodes/node_map.h"

#include "copy_out.h"
#include "exceptions.h"
#include "moduletree/port.h"
#include "nodes/node.h"
#include "nodes/feature_nodes.h"
#include "nodes/value_nodes.h"
#include "nodes/translate.h"

namespace vision::internal {

namespace {

const std::shared_ptr<Port>& RequirePort(const std::shared_ptr<Port>& port) {
  if (!port) throw InternalErrorException("port must not be a null pointer!");
  return port;
}

template <class T>
std::shared_ptr<Node> MakeNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) {
  return std::make_shared<T>(node, parent);
}

std::shared_ptr<Node> MakeNodeOfType(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) {
  switch (node->GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger: return MakeNode<IntegerNode>(node, parent);
    case GenApi::intfIBoolean: return MakeNode<BooleanNode>(node, parent);
    case GenApi::intfICommand: return MakeNode<CommandNode>(node, parent);
    case GenApi::intfIFloat: return MakeNode<FloatNode>(node, parent);
    case GenApi::intfIString: return MakeNode<StringNode>(node, parent);
    case GenApi::intfIRegister: return MakeNode<RegisterNode>(node, parent);
    case GenApi::intfICategory: return MakeNode<CategoryNode>(node, parent);
    case GenApi::intfIEnumeration: return MakeNode<EnumerationNode>(node, parent);
    case GenApi::intfIEnumEntry: return MakeNode<EnumerationEntryNode>(node, parent);
    default: return MakeNode<Node>(node, parent);
  }
}

}  // namespace

NodeMap::NodeMap(const std::shared_ptr<Port>& port, const XMLDescription& description)
    : xmlDescription(description), port(RequirePort(port)), genApiPort(port) {}

// The GenApi node map still exists here: the registrations are taken out of
// it before it goes, and without them a registered node would keep itself
// alive for good.
NodeMap::~NodeMap() {
  for (const auto& node : nodes) {
    node->ReleaseChangedCallbacks();
    node->ReleaseRelations();
  }
}

void NodeMap::EnsureGenApiNodeMap() {
  CallOnce(nodeMapOnce, [this] { LoadGenApiNodeMap(); });
}

void NodeMap::EnsureNodes() {
  CallOnce(nodesOnce, [this] { CreateNodes(); });
}

void NodeMap::LoadGenApiNodeMap() {
  if (!xmlDescription.filePath.empty()) {
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, GenICam::gcstring(xmlDescription.filePath),
                                    GenApi::CacheUsage_Automatic, false);
    nodeMapRef._Attach(factory.CreateNodeMap("Device", true));
  } else {
    const auto type = xmlDescription.isZipped ? GenApi::ContentType_ZippedXml : GenApi::ContentType_Xml;
    GenApi::CNodeMapFactory factory(type, xmlDescription.data.data(), xmlDescription.data.size(),
                                    GenApi::CacheUsage_Automatic, false);
    nodeMapRef._Attach(factory.CreateNodeMap("Device", true));
  }
  const std::string portName = genApiPort.GetName();
  if (!nodeMapRef._Connect(&genApiPort, GenICam::gcstring(portName)))
    throw InternalErrorException("Could not connect node map with port (Port-Name: " + portName + ")!");
}

void NodeMap::CreateNodes() {
  EnsureGenApiNodeMap();
  GenApi::NodeList_t genApiNodes;
  nodeMapRef->GetNodes(genApiNodes);
  std::vector<std::shared_ptr<Node>> created;
  std::unordered_map<std::string, std::shared_ptr<Node>> byName;
  const auto self = shared_from_this();
  for (auto* genApiNode : genApiNodes) {
    auto node = MakeNodeOfType(genApiNode, self);
    created.push_back(node);
    byName.emplace(node->GetName(), node);
  }
  nodes = std::move(created);
  nodesByName.swap(byName);
}

std::shared_ptr<Node> NodeMap::FindNode(const std::string& name) {
  return BothLayers([&] {
    EnsureNodes();
    const auto found = nodesByName.find(name);
    if (found == nodesByName.end()) throw NotFoundException("There is no node with the given name (" + name + ")!");
    return found->second;
  });
}

bool NodeMap::GetHasNode(const std::string& name) {
  return BothLayers([&] {
    EnsureNodes();
    return nodesByName.count(name) != 0;
  });
}

std::vector<std::shared_ptr<Node>> NodeMap::GetNodes() {
  return BothLayers([&] {
    EnsureNodes();
    return nodes;
  });
}

std::shared_ptr<Node> NodeMap::GetNode(std::size_t index) {
  BothLayers([&] { EnsureNodes(); });
  return IndexAt(nodes, index);
}

std::size_t NodeMap::GetNumNodes() {
  BothLayers([&] { EnsureNodes(); });
  return nodes.size();
}

GenApi::INodeMap* NodeMap::GetGenApiNodeMap() {
  EnsureGenApiNodeMap();
  return nodeMapRef._Ptr();
}

GenICam::CLock& NodeMap::GetLock() {
  EnsureGenApiNodeMap();
  return nodeMapRef->GetLock();
}

void NodeMap::PollNodes(std::int64_t elapsedTime) {
  BothLayers([&] {
    EnsureGenApiNodeMap();
    GenICam::AutoLock lock(GetLock());
    nodeMapRef->Poll(elapsedTime);
  });
}

void NodeMap::InvalidateNodes() {
  BothLayers([&] {
    EnsureGenApiNodeMap();
    GenICam::AutoLock lock(GetLock());
    nodeMapRef->InvalidateNodes();
  });
}

XMLDescription NodeMap::GetXMLDescription() const {
  return InnerLayer([&] { return xmlDescription; });
}

}  // namespace vision::internal
