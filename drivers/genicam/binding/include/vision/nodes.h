// The node classes a node map hands out, one per GenICam node kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vision/acquisition.h"
#include "vision/callbacks.h"
#include "vision/core.h"

namespace vision::core::nodes {

enum class NodeCacheUsePolicy : int32_t { UseCache = 0, IgnoreCache = 1 };
enum class NodeAccessStatus : int32_t {};  // GenApi numbering, passed through
enum class NodeIncrementType : int32_t { NoIncrement = 0, FixedIncrement = 1, ListIncrement = 2 };

std::string GetNodeName(VISION_NODE* handle);

class Node : public std::enable_shared_from_this<Node> {
 public:
  using ChangedCallback = std::function<void(const std::shared_ptr<Node>&)>;

  virtual ~Node();
  VISION_NODE* Handle() const { return handle_; }
  NodeAccessStatus AccessStatus() const;
  std::shared_ptr<NodeMap> ParentNodeMap() const;  // "Pointer has expired!" once it is gone
  // Every registration ends with the node at the latest.
  ChangedCallback* RegisterChangedCallback(const ChangedCallback& callback);
  void UnregisterChangedCallback(ChangedCallback* handle);

 protected:
  Node(VISION_NODE* handle, const std::weak_ptr<NodeMap>& parent);

 private:
  // Weak, as the context lives inside the node it names.
  struct ChangedContext {
    std::weak_ptr<Node> node;
    ChangedCallback callback;
  };
  static void ChangedTrampoline(VISION_NODE* node, void* context);

  VISION_NODE* const handle_;
  std::weak_ptr<NodeMap> parent_;
  std::unique_ptr<CallbackManager<ChangedCallback*, ChangedContext>> changed_;
};

// A typed node: the plain handle comes from the typed one's conversion.
template <typename TypedHandleType>
class TypedNode : public Node {
 public:
  TypedHandleType* TypedHandle() const { return typed_; }

 protected:
  TypedNode(TypedHandleType* typed, const std::weak_ptr<NodeMap>& parent);

 private:
  TypedHandleType* const typed_;
};

class IntegerNode : public TypedNode<VISION_INTEGER_NODE> {
 public:
  int64_t Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
  void SetValue(int64_t value);
  int64_t Minimum() const;
  int64_t Maximum() const;
  int64_t Increment() const;

 protected:
  using TypedNode::TypedNode;
};

class BooleanNode : public TypedNode<VISION_BOOLEAN_NODE> {
 public:
  bool Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
  void SetValue(bool value);

 protected:
  using TypedNode::TypedNode;
};

class CommandNode : public TypedNode<VISION_COMMAND_NODE> {
 public:
  void Execute();
  void WaitUntilDone(Timeout timeout);

 protected:
  using TypedNode::TypedNode;
};

class FloatNode : public TypedNode<VISION_FLOAT_NODE> {
 public:
  double Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;
  void SetValue(double value);
  double Minimum() const;
  double Maximum() const;
  double Increment() const;
  NodeIncrementType IncrementType() const;

 protected:
  using TypedNode::TypedNode;
};

class StringNode : public TypedNode<VISION_STRING_NODE> {
 public:
  std::string Value(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;

 protected:
  using TypedNode::TypedNode;
};

class RegisterNode : public TypedNode<VISION_REGISTER_NODE> {
 protected:
  using TypedNode::TypedNode;
};

class CategoryNode : public TypedNode<VISION_CATEGORY_NODE> {
 protected:
  using TypedNode::TypedNode;
};

class EnumerationEntryNode : public TypedNode<VISION_ENUMERATION_ENTRY_NODE> {
 public:
  int64_t Value() const;

 protected:
  using TypedNode::TypedNode;
};

class EnumerationNode : public TypedNode<VISION_ENUMERATION_NODE> {
 public:
  void SetCurrentEntry(const std::string& symbolicValue);
  void SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry);
  // The entries' wrappers from the node map, in the camera's order; an
  // element is empty where the node of that name is no entry.
  std::vector<std::shared_ptr<EnumerationEntryNode>> Entries() const;
  // The entry's wrapper from the node map; empty when that node is no entry.
  std::shared_ptr<EnumerationEntryNode> CurrentEntry(NodeCacheUsePolicy policy = NodeCacheUsePolicy::UseCache) const;

 protected:
  using TypedNode::TypedNode;
};

}  // namespace vision::core::nodes
