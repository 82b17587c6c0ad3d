#include "vision/nodes.h"

#include "call_helpers.h"
#include "class_creator.h"

namespace vision::core::nodes {

std::string GetNodeName(VISION_NODE* handle) {
  return QueryStringFromCInterfaceFunction(
      [handle](char* name, size_t* size) { return VISION_Node_GetName(handle, name, size); });
}

NodeAccessStatus Node::AccessStatus() const {
  return static_cast<NodeAccessStatus>(QueryValueFromCInterfaceFunction<int>(
      [this](int* status) { return VISION_Node_GetAccessStatus(handle_, status); }));
}

std::shared_ptr<NodeMap> Node::ParentNodeMap() const { return LockParent(parent_); }

Node::Node(VISION_NODE* handle, const std::weak_ptr<NodeMap>& parent)
    : handle_(handle),
      parent_(parent),
      changed_(std::make_unique<CallbackManager<ChangedCallback*, ChangedContext>>(
          [this](void* context) {
            return reinterpret_cast<ChangedCallback*>(
                QueryValueFromCInterfaceFunction<VISION_CALLBACK_HANDLE>([this, context](VISION_CALLBACK_HANDLE* h) {
                  return VISION_Node_RegisterChangedCallback(handle_, &ChangedTrampoline, context, h);
                }));
          },
          [this](ChangedCallback* handle) {
            ExecuteCInterfaceFunction([this, handle] {
              return VISION_Node_UnregisterChangedCallback(handle_, reinterpret_cast<VISION_CALLBACK_HANDLE>(handle));
            });
          })) {}

Node::~Node() {
  try {
    changed_->UnregisterAllCallbacks();
  } catch (const Exception&) {
    // The camera API forgets a gone node's registrations itself.
  }
}

Node::ChangedCallback* Node::RegisterChangedCallback(const ChangedCallback& callback) {
  return changed_->RegisterCallback(ChangedContext{weak_from_this(), callback});
}

void Node::UnregisterChangedCallback(ChangedCallback* handle) { changed_->UnregisterCallback(handle); }

void Node::ChangedTrampoline(VISION_NODE*, void* context) {
  auto* changed = static_cast<ChangedContext*>(context);
  if (auto node = changed->node.lock()) changed->callback(node);
}

namespace {

// Each kind's conversion back to the plain node handle.
template <typename Handle>
VISION_NODE* PlainHandle(Handle* typed, int (*convert)(Handle*, VISION_NODE**)) {
  return QueryValueFromCInterfaceFunction<VISION_NODE*>(
      [typed, convert](VISION_NODE** node) { return convert(typed, node); });
}
VISION_NODE* PlainHandle(VISION_INTEGER_NODE* h) { return PlainHandle(h, &VISION_IntegerNode_ToNode); }
VISION_NODE* PlainHandle(VISION_BOOLEAN_NODE* h) { return PlainHandle(h, &VISION_BooleanNode_ToNode); }
VISION_NODE* PlainHandle(VISION_COMMAND_NODE* h) { return PlainHandle(h, &VISION_CommandNode_ToNode); }
VISION_NODE* PlainHandle(VISION_FLOAT_NODE* h) { return PlainHandle(h, &VISION_FloatNode_ToNode); }
VISION_NODE* PlainHandle(VISION_STRING_NODE* h) { return PlainHandle(h, &VISION_StringNode_ToNode); }
VISION_NODE* PlainHandle(VISION_REGISTER_NODE* h) { return PlainHandle(h, &VISION_RegisterNode_ToNode); }
VISION_NODE* PlainHandle(VISION_CATEGORY_NODE* h) { return PlainHandle(h, &VISION_CategoryNode_ToNode); }
VISION_NODE* PlainHandle(VISION_ENUMERATION_NODE* h) { return PlainHandle(h, &VISION_EnumerationNode_ToNode); }
VISION_NODE* PlainHandle(VISION_ENUMERATION_ENTRY_NODE* h) {
  return PlainHandle(h, &VISION_EnumerationEntryNode_ToNode);
}

}  // namespace

template <typename TypedHandleType>
TypedNode<TypedHandleType>::TypedNode(TypedHandleType* typed, const std::weak_ptr<NodeMap>& parent)
    : Node(PlainHandle(typed), parent), typed_(typed) {}

template class TypedNode<VISION_INTEGER_NODE>;
template class TypedNode<VISION_BOOLEAN_NODE>;
template class TypedNode<VISION_COMMAND_NODE>;
template class TypedNode<VISION_FLOAT_NODE>;
template class TypedNode<VISION_STRING_NODE>;
template class TypedNode<VISION_REGISTER_NODE>;
template class TypedNode<VISION_CATEGORY_NODE>;
template class TypedNode<VISION_ENUMERATION_NODE>;
template class TypedNode<VISION_ENUMERATION_ENTRY_NODE>;

int64_t IntegerNode::Value(NodeCacheUsePolicy policy) const {
  return QueryValueFromCInterfaceFunction<int64_t>([this, policy](int64_t* v) {
    return VISION_IntegerNode_GetValue(TypedHandle(), static_cast<int32_t>(policy), v);
  });
}
void IntegerNode::SetValue(int64_t value) {
  ExecuteCInterfaceFunction([this, value] { return VISION_IntegerNode_SetValue(TypedHandle(), value); });
}
int64_t IntegerNode::Minimum() const {
  return QueryValueFromCInterfaceFunction<int64_t>(
      [this](int64_t* v) { return VISION_IntegerNode_GetMinimum(TypedHandle(), v); });
}
int64_t IntegerNode::Maximum() const {
  return QueryValueFromCInterfaceFunction<int64_t>(
      [this](int64_t* v) { return VISION_IntegerNode_GetMaximum(TypedHandle(), v); });
}
int64_t IntegerNode::Increment() const {
  return QueryValueFromCInterfaceFunction<int64_t>(
      [this](int64_t* v) { return VISION_IntegerNode_GetIncrement(TypedHandle(), v); });
}

bool BooleanNode::Value(NodeCacheUsePolicy policy) const {
  return QueryValueFromCInterfaceFunction<int8_t>([this, policy](int8_t* v) {
           return VISION_BooleanNode_GetValue(TypedHandle(), static_cast<int32_t>(policy), v);
         }) > 0;
}
void BooleanNode::SetValue(bool value) {
  ExecuteCInterfaceFunction(
      [this, value] { return VISION_BooleanNode_SetValue(TypedHandle(), static_cast<int8_t>(value ? 1 : 0)); });
}

void CommandNode::Execute() {
  ExecuteCInterfaceFunction([this] { return VISION_CommandNode_Execute(TypedHandle()); });
}

void CommandNode::WaitUntilDone(Timeout timeout) {
  ExecuteCInterfaceFunction(
      [this, timeout] { return VISION_CommandNode_WaitUntilDone(TypedHandle(), timeout.milliseconds); });
}

double FloatNode::Value(NodeCacheUsePolicy policy) const {
  return QueryValueFromCInterfaceFunction<double>([this, policy](double* v) {
    return VISION_FloatNode_GetValue(TypedHandle(), static_cast<int32_t>(policy), v);
  });
}
void FloatNode::SetValue(double value) {
  ExecuteCInterfaceFunction([this, value] { return VISION_FloatNode_SetValue(TypedHandle(), value); });
}
double FloatNode::Minimum() const {
  return QueryValueFromCInterfaceFunction<double>(
      [this](double* v) { return VISION_FloatNode_GetMinimum(TypedHandle(), v); });
}
double FloatNode::Maximum() const {
  return QueryValueFromCInterfaceFunction<double>(
      [this](double* v) { return VISION_FloatNode_GetMaximum(TypedHandle(), v); });
}
double FloatNode::Increment() const {
  return QueryValueFromCInterfaceFunction<double>(
      [this](double* v) { return VISION_FloatNode_GetIncrement(TypedHandle(), v); });
}

NodeIncrementType FloatNode::IncrementType() const {
  return static_cast<NodeIncrementType>(
      QueryValueFromCInterfaceFunction<int32_t>([this](int32_t* v) { return VISION_FloatNode_GetIncrementType(TypedHandle(), v); }));
}

std::string StringNode::Value(NodeCacheUsePolicy policy) const {
  return QueryStringFromCInterfaceFunction([this, policy](char* text, size_t* size) {
    return VISION_StringNode_GetValue(TypedHandle(), static_cast<int32_t>(policy), text, size);
  });
}

int64_t EnumerationEntryNode::Value() const {
  return QueryValueFromCInterfaceFunction<int64_t>(
      [this](int64_t* v) { return VISION_EnumerationEntryNode_GetValue(TypedHandle(), v); });
}

void EnumerationNode::SetCurrentEntry(const std::string& symbolicValue) {
  ExecuteCInterfaceFunction([this, &symbolicValue] {
    return VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(TypedHandle(), symbolicValue.c_str(),
                                                                 symbolicValue.size() + 1);
  });
}

void EnumerationNode::SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry) {
  if (!entry) throw InvalidArgumentException("The given entry is a nullptr!");
  ExecuteCInterfaceFunction(
      [this, &entry] { return VISION_EnumerationNode_SetCurrentEntry(TypedHandle(), entry->TypedHandle()); });
}

namespace {
// An entry handle's wrapper, found by the entry's name in the enumeration's node map.
std::shared_ptr<EnumerationEntryNode> EntryWrapper(const EnumerationNode& enumeration,
                                                   VISION_ENUMERATION_ENTRY_NODE* entry) {
  const std::string name = GetNodeName(PlainHandle(entry));
  return std::dynamic_pointer_cast<EnumerationEntryNode>(enumeration.ParentNodeMap()->FindNode(name));
}
}  // namespace

std::shared_ptr<EnumerationEntryNode> EnumerationNode::CurrentEntry(NodeCacheUsePolicy policy) const {
  return EntryWrapper(*this, QueryValueFromCInterfaceFunction<VISION_ENUMERATION_ENTRY_NODE*>(
                                 [this, policy](VISION_ENUMERATION_ENTRY_NODE** e) {
                                   return VISION_EnumerationNode_GetCurrentEntry(TypedHandle(),
                                                                                 static_cast<int32_t>(policy), e);
                                 }));
}

std::vector<std::shared_ptr<EnumerationEntryNode>> EnumerationNode::Entries() const {
  const size_t count = QueryValueFromCInterfaceFunction<size_t>(
      [this](size_t* n) { return VISION_EnumerationNode_GetNumEntries(TypedHandle(), n); });
  std::vector<std::shared_ptr<EnumerationEntryNode>> entries;
  for (size_t index = 0; index < count; ++index)
    entries.push_back(EntryWrapper(*this, QueryValueFromCInterfaceFunction<VISION_ENUMERATION_ENTRY_NODE*>(
                                              [this, index](VISION_ENUMERATION_ENTRY_NODE** e) {
                                                return VISION_EnumerationNode_GetEntry(TypedHandle(), index, e);
                                              })));
  return entries;
}

}  // namespace vision::core::nodes
