#include "nodes/node.h"

#include <vector>

#include "copy_out.h"
#include "exceptions.h"
#include "nodes/node_map.h"
#include "nodes/translate.h"

namespace vision::internal {

GenICam::CLock& NodeMapLock(NodeMap& nodeMap) { return nodeMap.GetLock(); }

Node::Node(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : parent(parent), genApiNode(node) {}

Node::~Node() = default;

// ---- change callbacks ----

namespace {

// The nodes whose callbacks run on this thread, innermost last.
thread_local std::vector<const Node*> firingNodes;

bool FiringOnThisThread(const Node* node) {
  for (const auto* firing : firingNodes)
    if (firing == node) return true;
  return false;
}

}  // namespace

Node::ChangedCallbackDelegate::ChangedCallbackDelegate(const std::shared_ptr<Node>& node,
                                                       const ChangedCallback& callback)
    : node(node), callback(callback) {
  genApiHandle = GenApi::Register(node->GetGenApiNode(), *this, &ChangedCallbackDelegate::OnNodeChanged,
                                  GenApi::cbPostInsideLock);
}

Node::ChangedCallbackDelegate::~ChangedCallbackDelegate() {
  try {
    GenApi::Deregister(genApiHandle);
  } catch (...) {
    // The registration ends with the delegate anyway.
  }
}

void Node::ChangedCallbackDelegate::OnNodeChanged(GenApi::INode*) {
  firingNodes.push_back(node.get());
  try {
    callback(node);
  } catch (...) {
    // A client's failure never reaches GenApi or the thread that made the change.
  }
  firingNodes.pop_back();
}

void* Node::RegisterChangedCallback(const ChangedCallback& callback) {
  const auto held = LockParent();
  return InnerLayer([&] {
    GenICam::AutoLock lock(NodeMapLock(*held));
    auto delegate = std::make_unique<ChangedCallbackDelegate>(shared_from_this(), callback);
    void* handle = delegate.get();
    std::lock_guard guard(callbackMutex);
    changedCallbacks.emplace(handle, std::move(delegate));
    return handle;
  });
}

void Node::UnregisterChangedCallback(void* callbackHandle) {
  const auto held = LockParent();
  InnerLayer([&] {
    if (FiringOnThisThread(this))
      throw InternalErrorException("A changed callback cannot be unregistered from inside a callback of its node!");
    GenICam::AutoLock lock(NodeMapLock(*held));
    std::unique_ptr<ChangedCallbackDelegate> removed;
    std::lock_guard guard(callbackMutex);
    const auto found = changedCallbacks.find(callbackHandle);
    if (found == changedCallbacks.end()) return;
    removed = std::move(found->second);
    changedCallbacks.erase(found);
    removed.reset();
  });
}

void Node::ReleaseChangedCallbacks() {
  std::unordered_map<void*, std::unique_ptr<ChangedCallbackDelegate>> released;
  {
    std::lock_guard guard(callbackMutex);
    released.swap(changedCallbacks);
  }
  // Destroyed here, outside the mutex: each drops a reference to this node,
  // which the node map's own list still holds.
}

std::shared_ptr<NodeMap> Node::LockParent() const {
  auto locked = parent.lock();
  if (!locked) throw InternalErrorException("Pointer has expired!");
  return locked;
}

std::shared_ptr<NodeMap> Node::GetParentNodeMap() const {
  return InnerLayer([&] { return LockParent(); });
}

// Every operation fails at the parent step once the node map is gone, so the
// emptied caches are never read.
void Node::ReleaseRelations() {
  for (auto* relation : {&selecting, &selected, &invalidating, &invalidated}) {
    relation->byName.clear();
    relation->nodes.clear();
  }
}

std::int32_t Node::MapType(std::int32_t principalInterfaceType) {
  if (principalInterfaceType >= GenApi::intfIInteger && principalInterfaceType <= GenApi::intfIEnumEntry)
    return principalInterfaceType - GenApi::intfIInteger;
  return 9;
}

namespace {

// A string property: both layers, the text up to its first NUL.
template <class Read>
std::string StringProperty(Read&& read) {
  return BothLayers([&] { return std::string(read().c_str()); });
}

}  // namespace

// The numeric and yes/no properties have the outer layer only.
#define VISION_NODE_VALUE(Type, Name, Expression)  \
  Type Node::Name() {                              \
    const auto held = LockParent();                \
    return OuterLayer([&] { return static_cast<Type>(Expression); }); \
  }

VISION_NODE_VALUE(std::int32_t, GetNamespace, genApiNode->GetNameSpace())
VISION_NODE_VALUE(std::int32_t, GetType, MapType(genApiNode->GetPrincipalInterfaceType()))
VISION_NODE_VALUE(std::int32_t, GetVisibility, genApiNode->GetVisibility())
VISION_NODE_VALUE(std::int32_t, GetAccessStatus, static_cast<GenApi::IBase*>(genApiNode)->GetAccessMode())
VISION_NODE_VALUE(std::int32_t, GetCachingMode, genApiNode->GetCachingMode())
VISION_NODE_VALUE(std::int64_t, GetPollingTime, genApiNode->GetPollingTime())
VISION_NODE_VALUE(bool, GetIsFeature, genApiNode->IsFeature())
VISION_NODE_VALUE(bool, GetIsDeprecated, genApiNode->IsDeprecated())
VISION_NODE_VALUE(bool, GetIsStreamable, genApiNode->IsStreamable())
VISION_NODE_VALUE(bool, GetIsCacheable, genApiNode->IsCachable())
VISION_NODE_VALUE(bool, GetIsAccessStatusCacheable, genApiNode->IsAccessModeCacheable() == GenApi::Yes)
#undef VISION_NODE_VALUE

std::string Node::GetName() {
  const auto held = LockParent();
  return StringProperty([&] { return genApiNode->GetName(false); });
}

std::string Node::GetDisplayName() {
  const auto held = LockParent();
  return StringProperty([&] { return genApiNode->GetDisplayName(); });
}

std::string Node::GetDescription() {
  const auto held = LockParent();
  return StringProperty([&] { return genApiNode->GetDescription(); });
}

std::string Node::GetToolTip() {
  const auto held = LockParent();
  return StringProperty([&] { return genApiNode->GetToolTip(); });
}

// ---- relations ----

namespace {

std::vector<GenApi::INode*> NodesOf(const GenApi::FeatureList_t& features) {
  std::vector<GenApi::INode*> nodes;
  nodes.reserve(features.size());
  for (auto* feature : features) nodes.push_back(feature->GetNode());
  return nodes;
}

}  // namespace

Node::GenApiList Node::InvalidatedSource() const {
  GenApiList list;
  genApiNode->GetChildren(list, GenApi::ctDependingNodes);
  return list;
}

Node::GenApiList Node::InvalidatingSource() const {
  GenApiList list;
  genApiNode->GetChildren(list, GenApi::ctInvalidatingChildren);
  return list;
}

Node::GenApiList Node::SelectedSource() const {
  auto* selector = dynamic_cast<GenApi::ISelector*>(static_cast<GenApi::IBase*>(genApiNode));
  if (selector == nullptr || !selector->IsSelector()) return {};
  GenApi::FeatureList_t features;
  selector->GetSelectedFeatures(features);
  return NodesOf(features);
}

Node::GenApiList Node::SelectingSource() const {
  auto* selector = dynamic_cast<GenApi::ISelector*>(static_cast<GenApi::IBase*>(genApiNode));
  if (selector == nullptr) return {};
  GenApi::FeatureList_t features;
  selector->GetSelectingFeatures(features);
  return NodesOf(features);
}

template <class Source>
Node::Relation& Node::Filled(Relation& relation, Source&& source) {
  CallOnce(relation.once, [&] {
    std::vector<std::shared_ptr<Node>> list;
    std::unordered_map<std::string, std::shared_ptr<Node>> byName;
    for (auto* related : (this->*source)()) {
      const std::string name(related->GetName(false).c_str());
      auto node = GetParentNodeMap()->FindNode(name);
      list.push_back(node);
      byName.emplace(node->GetName(), node);
    }
    relation.nodes = std::move(list);
    relation.byName = std::move(byName);
  });
  return relation;
}

template <class Source>
std::vector<std::shared_ptr<Node>> Node::List(Relation& relation, Source&& source) {
  const auto held = LockParent();
  return BothLayers([&] { return Filled(relation, source).nodes; });
}

template <class Source>
std::size_t Node::Count(Relation& relation, Source&& source) {
  const auto held = LockParent();
  return BothLayers([&] { return Filled(relation, source).nodes.size(); });
}

template <class Source>
std::shared_ptr<Node> Node::At(Relation& relation, Source&& source, std::size_t index) {
  const auto held = LockParent();
  return BothLayers([&] { return IndexAt(Filled(relation, source).nodes, index); });
}

template <class Source>
std::shared_ptr<Node> Node::Find(Relation& relation, Source&& source, const std::string& name, const char* text) {
  const auto held = LockParent();
  return BothLayers([&] {
    const auto& byName = Filled(relation, source).byName;
    const auto found = byName.find(name);
    if (found == byName.end()) throw NotFoundException(text + name + ")!");
    return found->second;
  });
}

std::vector<std::shared_ptr<Node>> Node::GetSelectingNodes() { return List(selecting, &Node::SelectingSource); }
std::vector<std::shared_ptr<Node>> Node::GetSelectedNodes() { return List(selected, &Node::SelectedSource); }
std::vector<std::shared_ptr<Node>> Node::GetInvalidatingNodes() {
  return List(invalidating, &Node::InvalidatingSource);
}
std::vector<std::shared_ptr<Node>> Node::GetInvalidatedNodes() { return List(invalidated, &Node::InvalidatedSource); }

std::size_t Node::GetNumSelectingNodes() { return Count(selecting, &Node::SelectingSource); }
std::size_t Node::GetNumSelectedNodes() { return Count(selected, &Node::SelectedSource); }
std::size_t Node::GetNumInvalidatingNodes() { return Count(invalidating, &Node::InvalidatingSource); }
std::size_t Node::GetNumInvalidatedNodes() { return Count(invalidated, &Node::InvalidatedSource); }
std::shared_ptr<Node> Node::GetSelectingNode(std::size_t index) { return At(selecting, &Node::SelectingSource, index); }
std::shared_ptr<Node> Node::GetSelectedNode(std::size_t index) { return At(selected, &Node::SelectedSource, index); }
std::shared_ptr<Node> Node::GetInvalidatingNode(std::size_t index) {
  return At(invalidating, &Node::InvalidatingSource, index);
}
std::shared_ptr<Node> Node::GetInvalidatedNode(std::size_t index) {
  return At(invalidated, &Node::InvalidatedSource, index);
}

std::shared_ptr<Node> Node::FindSelectingNode(const std::string& name) {
  return Find(selecting, &Node::SelectingSource, name, "There is no selecting node with the given name (");
}
std::shared_ptr<Node> Node::FindSelectedNode(const std::string& name) {
  return Find(selected, &Node::SelectedSource, name, "There is no selected node with the given name (");
}
std::shared_ptr<Node> Node::FindInvalidatingNode(const std::string& name) {
  return Find(invalidating, &Node::InvalidatingSource, name, "There is no invalidating node with the given name (");
}
std::shared_ptr<Node> Node::FindInvalidatedNode(const std::string& name) {
  return Find(invalidated, &Node::InvalidatedSource, name, "There is no invalidated node with the given name (");
}

}  // namespace vision::internal
