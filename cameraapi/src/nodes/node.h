#pragma once
// One feature node of a node map. The node map creates it and keeps it; the
// node holds its node map weakly, so every operation first locks the node map
// (which keeps the GenApi node alive for the call) and fails with "Pointer has
// expired!" once it is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "once.h"
#include "GenApi/GenApi.h"
#include "instance.h"
#include "nodes/translate.h"

namespace vision::internal {

class NodeMap;

// The node map's GenApi lock; NodeMap is only declared here.
GenICam::CLock& NodeMapLock(NodeMap& nodeMap);

class Node : public Instance, public std::enable_shared_from_this<Node> {
 public:
  Node(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent);
  ~Node() override;

  GenApi::INode* GetGenApiNode() const { return genApiNode; }
  std::weak_ptr<NodeMap> GetWeakParentNodeMap() const { return parent; }
  std::shared_ptr<NodeMap> GetParentNodeMap() const;

  std::string GetName();
  std::int32_t GetNamespace();
  std::string GetDisplayName();
  std::string GetDescription();
  std::string GetToolTip();
  // 0 to 8 for the nine typed kinds, 9 for any other node.
  std::int32_t GetType();
  std::int32_t GetVisibility();
  std::int32_t GetAccessStatus();
  std::int32_t GetCachingMode();
  std::int64_t GetPollingTime();
  bool GetIsFeature();
  bool GetIsDeprecated();
  bool GetIsStreamable();
  bool GetIsCacheable();
  bool GetIsAccessStatusCacheable();

  std::vector<std::shared_ptr<Node>> GetSelectingNodes();
  std::vector<std::shared_ptr<Node>> GetSelectedNodes();
  std::vector<std::shared_ptr<Node>> GetInvalidatingNodes();
  std::vector<std::shared_ptr<Node>> GetInvalidatedNodes();
  // One related node and their count, without copying the list: an index
  // past the end is OutOfRangeException "index is out of range!".
  std::size_t GetNumSelectingNodes();
  std::size_t GetNumSelectedNodes();
  std::size_t GetNumInvalidatingNodes();
  std::size_t GetNumInvalidatedNodes();
  std::shared_ptr<Node> GetSelectingNode(std::size_t index);
  std::shared_ptr<Node> GetSelectedNode(std::size_t index);
  std::shared_ptr<Node> GetInvalidatingNode(std::size_t index);
  std::shared_ptr<Node> GetInvalidatedNode(std::size_t index);
  std::shared_ptr<Node> FindSelectingNode(const std::string& name);
  std::shared_ptr<Node> FindSelectedNode(const std::string& name);
  std::shared_ptr<Node> FindInvalidatingNode(const std::string& name);
  std::shared_ptr<Node> FindInvalidatedNode(const std::string& name);

  using ChangedCallback = std::function<void(const std::shared_ptr<Node>&)>;
  // Called on GenApi's thread inside the node map's lock for every change;
  // the handle is the registration's own.
  void* RegisterChangedCallback(const ChangedCallback& callback);
  // An unknown handle is ignored; from inside a callback of this node the
  // removal is refused (it would destroy the running callback).
  void UnregisterChangedCallback(void* callbackHandle);
  // Deregisters and drops every registration while the GenApi node still
  // exists: the node map does this as it ends.
  void ReleaseChangedCallbacks();

  // Related nodes hold each other (a selector and its selected feature): the
  // node map empties the caches as it ends, so the cycles do not outlive it.
  void ReleaseRelations();

  // GenApi's principal interface type 2 to 10 gives 0 to 8, anything else 9.
  static std::int32_t MapType(std::int32_t principalInterfaceType);

 protected:
  // The parent step: the node map held for the rest of the operation.
  std::shared_ptr<NodeMap> LockParent() const;
  // A typed operation: the parent held, GenICam's exceptions translated.
  template <class Body>
  decltype(auto) Typed(Body&& body) const;
  // The same under the node map's lock (the setters).
  template <class Body>
  decltype(auto) TypedLocked(Body&& body) const;

 private:
  // One relation: filled once from GenApi, then only read.
  struct Relation {
    std::vector<std::shared_ptr<Node>> nodes;
    std::unordered_map<std::string, std::shared_ptr<Node>> byName;
    OnceFlag once;
  };
  using GenApiList = std::vector<GenApi::INode*>;
  template <class Source>
  Relation& Filled(Relation& relation, Source&& source);
  template <class Source>
  std::vector<std::shared_ptr<Node>> List(Relation& relation, Source&& source);
  template <class Source>
  std::size_t Count(Relation& relation, Source&& source);
  template <class Source>
  std::shared_ptr<Node> At(Relation& relation, Source&& source, std::size_t index);
  template <class Source>
  std::shared_ptr<Node> Find(Relation& relation, Source&& source, const std::string& name, const char* text);
  GenApiList InvalidatedSource() const;
  GenApiList InvalidatingSource() const;
  GenApiList SelectedSource() const;
  GenApiList SelectingSource() const;

  class ChangedCallbackDelegate {
   public:
    ChangedCallbackDelegate(const std::shared_ptr<Node>& node, const ChangedCallback& callback);
    ~ChangedCallbackDelegate();
    void OnNodeChanged(GenApi::INode* changed);

   private:
    std::shared_ptr<Node> node;
    ChangedCallback callback;
    GenApi::CallbackHandleType genApiHandle = 0;
  };

  std::unordered_map<void*, std::unique_ptr<ChangedCallbackDelegate>> changedCallbacks;
  std::mutex callbackMutex;
  Relation invalidated;
  Relation invalidating;
  Relation selected;
  Relation selecting;
  std::weak_ptr<NodeMap> parent;
  GenApi::INode* genApiNode;
};

template <class Body>
decltype(auto) Node::Typed(Body&& body) const {
  const auto held = LockParent();
  return OuterLayer(std::forward<Body>(body));
}

template <class Body>
decltype(auto) Node::TypedLocked(Body&& body) const {
  const auto held = LockParent();
  return OuterLayer([&]() -> decltype(auto) {
    GenICam::AutoLock lock(NodeMapLock(*held));
    return body();
  });
}

}  // namespace vision::internal
