#include "nodes/value_nodes.h"

namespace vision::internal {

namespace {

bool PastCache(std::int32_t cacheUsePolicy) { return cacheUsePolicy == 1; }

template <class List, class Target>
void CopyList(const List& source, Target& target) {
  Target copy;
  copy.reserve(source.size());
  for (const auto& element : source) copy.push_back(element);
  target = std::move(copy);
}

}  // namespace

// ---- integer ----

std::int64_t IntegerNode::GetValue(std::int32_t cacheUsePolicy) {
  return Typed([&] { return value->GetValue(false, PastCache(cacheUsePolicy)); });
}
void IntegerNode::SetValue(std::int64_t newValue) {
  TypedLocked([&] { value->SetValue(newValue, true); });
}
std::int64_t IntegerNode::GetMinimum() { return Typed([&] { return value->GetMin(); }); }
std::int64_t IntegerNode::GetMaximum() { return Typed([&] { return value->GetMax(); }); }
std::int64_t IntegerNode::GetIncrement() { return Typed([&] { return value->GetInc(); }); }
std::int32_t IntegerNode::GetIncrementType() {
  return Typed([&] { return static_cast<std::int32_t>(value->GetIncMode()); });
}
std::int32_t IntegerNode::GetRepresentation() {
  return Typed([&] { return static_cast<std::int32_t>(value->GetRepresentation()); });
}
std::string IntegerNode::GetUnit() {
  return Typed([&] { return InnerLayer([&] { return std::string(value->GetUnit().c_str()); }); });
}
std::vector<std::int64_t> IntegerNode::GetValidValues() {
  return Typed([&] {
    return InnerLayer([&] {
      CallOnce(validValuesOnce, [&] { CopyList(value->GetListOfValidValues(true), validValues); });
      return validValues;
    });
  });
}

// ---- float ----

double FloatNode::GetValue(std::int32_t cacheUsePolicy) {
  return Typed([&] { return value->GetValue(false, PastCache(cacheUsePolicy)); });
}
void FloatNode::SetValue(double newValue) {
  TypedLocked([&] { value->SetValue(newValue, true); });
}
double FloatNode::GetMinimum() { return Typed([&] { return value->GetMin(); }); }
double FloatNode::GetMaximum() { return Typed([&] { return value->GetMax(); }); }
double FloatNode::GetIncrement() { return Typed([&] { return value->GetInc(); }); }
bool FloatNode::GetHasConstantIncrement() { return Typed([&] { return value->HasInc(); }); }
std::int32_t FloatNode::GetIncrementType() {
  return Typed([&] { return static_cast<std::int32_t>(value->GetIncMode()); });
}
std::int32_t FloatNode::GetRepresentation() {
  return Typed([&] { return static_cast<std::int32_t>(value->GetRepresentation()); });
}
std::string FloatNode::GetUnit() {
  return Typed([&] { return InnerLayer([&] { return std::string(value->GetUnit().c_str()); }); });
}
std::int32_t FloatNode::GetDisplayNotation() {
  return Typed([&] { return static_cast<std::int32_t>(value->GetDisplayNotation()); });
}
std::int64_t FloatNode::GetDisplayPrecision() { return Typed([&] { return value->GetDisplayPrecision(); }); }
std::vector<double> FloatNode::GetValidValues() {
  return Typed([&] {
    return InnerLayer([&] {
      CallOnce(validValuesOnce, [&] { CopyList(value->GetListOfValidValues(true), validValues); });
      return validValues;
    });
  });
}

// ---- boolean and string ----

bool BooleanNode::GetValue(std::int32_t cacheUsePolicy) {
  return Typed([&] { return value->GetValue(false, PastCache(cacheUsePolicy)); });
}
void BooleanNode::SetValue(bool newValue) {
  TypedLocked([&] { value->SetValue(newValue, true); });
}

std::string StringNode::GetValue(std::int32_t cacheUsePolicy) {
  return Typed([&] {
    return InnerLayer([&] { return std::string(value->GetValue(false, PastCache(cacheUsePolicy)).c_str()); });
  });
}
void StringNode::SetValue(const std::string& newValue) {
  TypedLocked([&] { value->SetValue(GenICam::gcstring(newValue.c_str()), true); });
}
std::int64_t StringNode::GetMaximumLength() { return Typed([&] { return value->GetMaxLength(); }); }

}  // namespace vision::internal
