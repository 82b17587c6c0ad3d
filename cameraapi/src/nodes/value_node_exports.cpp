// Bodies of the integer, float, boolean and string node exports.

#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "nodes/node_export_helpers.h"
#include "nodes/node_map.h"
#include "nodes/value_nodes.h"

namespace vision::api {

using namespace vision::internal;

using INTEGER_NODEClass = IntegerNode;
using FLOAT_NODEClass = FloatNode;
using BOOLEAN_NODEClass = BooleanNode;
using STRING_NODEClass = StringNode;

// A value read with the cache-use policy, copied out after the read.
#define VISION_POLICY_GETTER(Export, Type, handleName, ValueType, Expression)                           \
  VISION_RETURN_CODE Export(VISION_##Type* handle, int32_t cacheUsePolicy, ValueType* value) {           \
    return With<Type##Class>(handle, handleName, [&](const auto& object) {                              \
      return CopyOutValue<ValueType>(Expression, value, "value");                                       \
    });                                                                                                 \
  }
#define VISION_SETTER(Export, Type, handleName, ValueType, Expression)                                  \
  VISION_RETURN_CODE Export(VISION_##Type* handle, ValueType value) {                                   \
    return With<Type##Class>(handle, handleName, [&](const auto& object) {                              \
      object->SetValue(Expression);                                                                     \
      return 0;                                                                                         \
    });                                                                                                 \
  }

// ---- integer ----

VISION_POLICY_GETTER(VISION_IntegerNode_GetValue, INTEGER_NODE, "integerNodeHandle", int64_t,
                     object->GetValue(cacheUsePolicy))
VISION_SETTER(VISION_IntegerNode_SetValue, INTEGER_NODE, "integerNodeHandle", int64_t, value)
VISION_VALUE_GETTER(VISION_IntegerNode_GetMinimum, INTEGER_NODE, "integerNodeHandle", int64_t, object->GetMinimum(),
                    minimum)
VISION_VALUE_GETTER(VISION_IntegerNode_GetMaximum, INTEGER_NODE, "integerNodeHandle", int64_t, object->GetMaximum(),
                    maximum)
VISION_VALUE_GETTER(VISION_IntegerNode_GetIncrement, INTEGER_NODE, "integerNodeHandle", int64_t,
                    object->GetIncrement(), increment)
VISION_VALUE_GETTER(VISION_IntegerNode_GetIncrementType, INTEGER_NODE, "integerNodeHandle", int32_t,
                    object->GetIncrementType(), incrementType)
VISION_VALUE_GETTER(VISION_IntegerNode_GetRepresentation, INTEGER_NODE, "integerNodeHandle", int32_t,
                    object->GetRepresentation(), representation)
VISION_STRING_GETTER(VISION_IntegerNode_GetUnit, INTEGER_NODE, "integerNodeHandle", object->GetUnit(), unit)
VISION_TO_NODE(VISION_IntegerNode_ToNode, INTEGER_NODE, "integerNodeHandle")

VISION_RETURN_CODE VISION_IntegerNode_GetValidValues(VISION_INTEGER_NODE* integerNodeHandle, int64_t* validValues,
                                                     size_t* validValuesSize) {
  return With<IntegerNode>(integerNodeHandle, "integerNodeHandle", [&](const auto& node) {
    return CopyOutVector(node->GetValidValues(), validValues, validValuesSize, "validValues");
  });
}

// ---- float ----

VISION_POLICY_GETTER(VISION_FloatNode_GetValue, FLOAT_NODE, "floatNodeHandle", double, object->GetValue(cacheUsePolicy))
VISION_SETTER(VISION_FloatNode_SetValue, FLOAT_NODE, "floatNodeHandle", double, value)
VISION_VALUE_GETTER(VISION_FloatNode_GetMinimum, FLOAT_NODE, "floatNodeHandle", double, object->GetMinimum(), minimum)
VISION_VALUE_GETTER(VISION_FloatNode_GetMaximum, FLOAT_NODE, "floatNodeHandle", double, object->GetMaximum(), maximum)
VISION_VALUE_GETTER(VISION_FloatNode_GetIncrement, FLOAT_NODE, "floatNodeHandle", double, object->GetIncrement(),
                    increment)
VISION_VALUE_GETTER(VISION_FloatNode_GetHasConstantIncrement, FLOAT_NODE, "floatNodeHandle", int8_t,
                    object->GetHasConstantIncrement() ? 1 : 0, hasConstantIncrement)
VISION_VALUE_GETTER(VISION_FloatNode_GetIncrementType, FLOAT_NODE, "floatNodeHandle", int32_t,
                    object->GetIncrementType(), incrementType)
VISION_VALUE_GETTER(VISION_FloatNode_GetRepresentation, FLOAT_NODE, "floatNodeHandle", int32_t,
                    object->GetRepresentation(), representation)
VISION_VALUE_GETTER(VISION_FloatNode_GetDisplayNotation, FLOAT_NODE, "floatNodeHandle", int32_t,
                    object->GetDisplayNotation(), displayNotation)
VISION_VALUE_GETTER(VISION_FloatNode_GetDisplayPrecision, FLOAT_NODE, "floatNodeHandle", int64_t,
                    object->GetDisplayPrecision(), displayPrecision)
VISION_STRING_GETTER(VISION_FloatNode_GetUnit, FLOAT_NODE, "floatNodeHandle", object->GetUnit(), unit)
VISION_TO_NODE(VISION_FloatNode_ToNode, FLOAT_NODE, "floatNodeHandle")

VISION_RETURN_CODE VISION_FloatNode_GetValidValues(VISION_FLOAT_NODE* floatNodeHandle, double* validValues,
                                                   size_t* validValuesSize) {
  return With<FloatNode>(floatNodeHandle, "floatNodeHandle", [&](const auto& node) {
    return CopyOutVector(node->GetValidValues(), validValues, validValuesSize, "validValues");
  });
}

// ---- boolean ----

VISION_POLICY_GETTER(VISION_BooleanNode_GetValue, BOOLEAN_NODE, "booleanNodeHandle", int8_t,
                     static_cast<int8_t>(object->GetValue(cacheUsePolicy) ? 1 : 0))
// The byte is signed: 1 to 127 set the flag, 0 and the negative bytes clear it.
VISION_SETTER(VISION_BooleanNode_SetValue, BOOLEAN_NODE, "booleanNodeHandle", int8_t, value > 0)
VISION_TO_NODE(VISION_BooleanNode_ToNode, BOOLEAN_NODE, "booleanNodeHandle")

// ---- string ----

VISION_RETURN_CODE VISION_StringNode_GetValue(VISION_STRING_NODE* stringNodeHandle, int32_t cacheUsePolicy,
                                              char* value, size_t* valueSize) {
  return With<StringNode>(stringNodeHandle, "stringNodeHandle", [&](const auto& node) {
    return CopyOutString(node->GetValue(cacheUsePolicy), value, valueSize, "value");
  });
}

VISION_RETURN_CODE VISION_StringNode_SetValue(VISION_STRING_NODE* stringNodeHandle, const char* value,
                                              size_t valueSize) {
  return With<StringNode>(stringNodeHandle, "stringNodeHandle", [&](const auto& node) {
    std::string text;
    if (const auto code = StringIn(value, valueSize, "value", text)) return code;
    node->SetValue(text);
    return 0;
  });
}

VISION_VALUE_GETTER(VISION_StringNode_GetMaximumLength, STRING_NODE, "stringNodeHandle", int64_t,
                    object->GetMaximumLength(), maximumLength)
VISION_TO_NODE(VISION_StringNode_ToNode, STRING_NODE, "stringNodeHandle")

#undef VISION_POLICY_GETTER
#undef VISION_SETTER

}  // namespace vision::api
