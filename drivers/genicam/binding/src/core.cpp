#include "vision/core.h"

#include "call_helpers.h"
#include "class_creator.h"
#include "vision/acquisition.h"
#include "vision/nodes.h"

namespace vision::core {

void InitOnce::EnsureInitialized() const {
  std::call_once(once_, [this] { Initialize(); });
}

std::vector<std::shared_ptr<NodeMap>> Module::NodeMaps() const {
  EnsureInitialized();
  return nodeMaps_;
}

void Module::Initialize() const {
  VISION_MODULE* const module = ModuleHandle();
  const size_t count = QueryValueFromCInterfaceFunction<size_t>(
      [module](size_t* n) { return VISION_Module_GetNumNodeMaps(module, n); });
  std::vector<std::shared_ptr<NodeMap>> nodeMaps;
  for (size_t index = 0; index < count; ++index)
    nodeMaps.push_back(Create<NodeMap>(QueryValueFromCInterfaceFunction<VISION_NODE_MAP*>(
        [module, index](VISION_NODE_MAP** map) { return VISION_Module_GetNodeMap(module, index, map); })));
  nodeMaps_ = std::move(nodeMaps);
  port_ = Create<Port>(
      QueryValueFromCInterfaceFunction<VISION_PORT*>([module](VISION_PORT** port) { return VISION_Module_GetPort(module, port); }));
}

void NodeMap::Initialize() const {
  const size_t count = QueryValueFromCInterfaceFunction<size_t>(
      [this](size_t* n) { return VISION_NodeMap_GetNumNodes(handle_, n); });
  // Built aside, so a failure part-way leaves nothing behind for the retry.
  std::vector<std::shared_ptr<nodes::Node>> list;
  std::unordered_map<std::string, std::shared_ptr<nodes::Node>> byName;
  for (size_t index = 0; index < count; ++index) {
    auto node = NodeFromHandle(QueryValueFromCInterfaceFunction<VISION_NODE*>(
        [this, index](VISION_NODE** n) { return VISION_NodeMap_GetNode(handle_, index, n); }));
    list.push_back(node);
    byName.emplace(nodes::GetNodeName(node->Handle()), node);  // the first of a name stays
  }
  nodes_ = std::move(list);
  nodesByName_ = std::move(byName);
}

namespace {

template <typename Typed, typename Handle>
std::shared_ptr<nodes::Node> MakeTyped(VISION_NODE* handle, int (*convert)(VISION_NODE*, Handle**),
                                       const std::weak_ptr<NodeMap>& parent) {
  Handle* const typed =
      QueryValueFromCInterfaceFunction<Handle*>([handle, convert](Handle** out) { return convert(handle, out); });
  return Create<Typed>(typed, parent);
}

// A plain node, for kinds without a class of their own.
class PlainNode : public nodes::Node {
 protected:
  using Node::Node;
};

}  // namespace

std::shared_ptr<nodes::Node> NodeMap::NodeFromHandle(VISION_NODE* handle) const {
  const int type =
      QueryValueFromCInterfaceFunction<int>([handle](int* t) { return VISION_Node_GetType(handle, t); });
  const std::weak_ptr<NodeMap> parent = std::const_pointer_cast<NodeMap>(shared_from_this());
  using namespace nodes;
  switch (type) {
    case 0: return MakeTyped<IntegerNode>(handle, &VISION_Node_ToIntegerNode, parent);
    case 1: return MakeTyped<BooleanNode>(handle, &VISION_Node_ToBooleanNode, parent);
    case 2: return MakeTyped<CommandNode>(handle, &VISION_Node_ToCommandNode, parent);
    case 3: return MakeTyped<FloatNode>(handle, &VISION_Node_ToFloatNode, parent);
    case 4: return MakeTyped<StringNode>(handle, &VISION_Node_ToStringNode, parent);
    case 5: return MakeTyped<RegisterNode>(handle, &VISION_Node_ToRegisterNode, parent);
    case 6: return MakeTyped<CategoryNode>(handle, &VISION_Node_ToCategoryNode, parent);
    case 7: return MakeTyped<EnumerationNode>(handle, &VISION_Node_ToEnumerationNode, parent);
    case 8: return MakeTyped<EnumerationEntryNode>(handle, &VISION_Node_ToEnumerationEntryNode, parent);
    default: return Create<PlainNode>(handle, parent);  // an unknown kind is no error
  }
}

std::shared_ptr<nodes::Node> NodeMap::FindNode(const std::string& name) const {
  EnsureInitialized();
  // The camera API's answer decides whether the name exists (and its error names it).
  (void)QueryValueFromCInterfaceFunction<VISION_NODE*>(
      [this, &name](VISION_NODE** node) { return VISION_NodeMap_FindNode(handle_, name.c_str(), name.size() + 1, node); });
  const auto found = nodesByName_.find(name);
  if (found == nodesByName_.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return found->second;
}

template <typename T>
std::shared_ptr<T> NodeMap::FindNode(const std::string& name) const {
  auto node = std::dynamic_pointer_cast<T>(FindNode(name));
  if (!node) throw InvalidCastException("Invalid node cast!");
  return node;
}
template std::shared_ptr<nodes::BooleanNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::EnumerationEntryNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::EnumerationNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::FloatNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::IntegerNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::RegisterNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::StringNode> NodeMap::FindNode(const std::string&) const;
template std::shared_ptr<nodes::CommandNode> NodeMap::FindNode(const std::string&) const;

bool NodeMap::HasNode(const std::string& name) const {
  return QueryValueFromCInterfaceFunction<int8_t>([this, &name](int8_t* has) {
           return VISION_NodeMap_GetHasNode(handle_, name.c_str(), name.size() + 1, has);
         }) > 0;
}

void NodeMap::UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer) {
  if (!buffer) throw InvalidArgumentException("The given buffer is a nullptr!");
  ExecuteCInterfaceFunction([this, &buffer] { return VISION_NodeMap_UpdateChunkNodes(handle_, buffer->Handle()); });
}

void NodeMap::UpdateEventNodes(const std::unique_ptr<Event>& event) {
  if (!event) throw InvalidArgumentException("The given event is a nullptr!");
  ExecuteCInterfaceFunction([this, &event] { return VISION_NodeMap_UpdateEventNodes(handle_, event->Handle()); });
}

std::vector<std::shared_ptr<PortURL>> Port::URLs() const {
  EnsureInitialized();
  return urls_;
}

void Port::Initialize() const {
  const size_t count =
      QueryValueFromCInterfaceFunction<size_t>([this](size_t* n) { return VISION_Port_GetNumURLs(handle_, n); });
  std::vector<std::shared_ptr<PortURL>> urls;
  for (size_t index = 0; index < count; ++index) {
    auto* url = QueryValueFromCInterfaceFunction<VISION_PORT_URL*>(
        [this, index](VISION_PORT_URL** u) { return VISION_Port_GetURL(handle_, index, u); });
    urls.push_back(Create<PortURL>(url, std::weak_ptr<Port>(std::const_pointer_cast<Port>(shared_from_this()))));
  }
  urls_ = std::move(urls);
}

std::shared_ptr<Port> PortURL::ParentPort() const { return LockParent(parent_); }

}  // namespace vision::core
