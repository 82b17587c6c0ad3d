#include "vision/nodes.h"

#include "call_helpers.h"

namespace vision::core::nodes {

std::string GetNodeName(VISION_NODE* handle) {
  return QueryStringFromCInterfaceFunction(
      [handle](char* name, size_t* size) { return VISION_Node_GetName(handle, name, size); });
}

NodeAccessStatus Node::AccessStatus() const {
  return static_cast<NodeAccessStatus>(QueryValueFromCInterfaceFunction<int>(
      [this](int* status) { return VISION_Node_GetAccessStatus(handle_, status); }));
}

std::shared_ptr<NodeMap> Node::ParentNodeMap() const {
  auto map = parent_.lock();
  if (!map) throw InternalErrorException("Pointer has expired!");
  return map;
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

std::shared_ptr<EnumerationEntryNode> EnumerationNode::CurrentEntry(NodeCacheUsePolicy policy) const {
  auto* entry = QueryValueFromCInterfaceFunction<VISION_ENUMERATION_ENTRY_NODE*>(
      [this, policy](VISION_ENUMERATION_ENTRY_NODE** e) {
        return VISION_EnumerationNode_GetCurrentEntry(TypedHandle(), static_cast<int32_t>(policy), e);
      });
  const std::string name = GetNodeName(PlainHandle(entry));
  return std::dynamic_pointer_cast<EnumerationEntryNode>(ParentNodeMap()->FindNode(name));
}

}  // namespace vision::core::nodes
