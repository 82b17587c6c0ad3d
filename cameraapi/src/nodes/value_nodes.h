#pragma once
// The feature nodes that hold one value: integer, float, boolean and string.
// Getters read with GenApi's verify off and past its cache only for policy 1;
// setters verify and run under the node map's lock.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "once.h"
#include "nodes/node.h"

namespace vision::internal {

class IntegerNode : public Node {
 public:
  IntegerNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), value(node) {}
  std::int64_t GetValue(std::int32_t cacheUsePolicy);
  void SetValue(std::int64_t newValue);
  std::int64_t GetMinimum();
  std::int64_t GetMaximum();
  std::int64_t GetIncrement();
  std::int32_t GetIncrementType();
  std::int32_t GetRepresentation();
  std::string GetUnit();
  // Read from GenApi once, then the same list for the node's life.
  std::vector<std::int64_t> GetValidValues();

 private:
  GenApi::CIntegerPtr value;
  std::vector<std::int64_t> validValues;
  OnceFlag validValuesOnce;
};

class FloatNode : public Node {
 public:
  FloatNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), value(node) {}
  double GetValue(std::int32_t cacheUsePolicy);
  void SetValue(double newValue);
  double GetMinimum();
  double GetMaximum();
  double GetIncrement();
  bool GetHasConstantIncrement();
  std::int32_t GetIncrementType();
  std::int32_t GetRepresentation();
  std::string GetUnit();
  std::int32_t GetDisplayNotation();
  std::int64_t GetDisplayPrecision();
  std::vector<double> GetValidValues();

 private:
  GenApi::CFloatPtr value;
  std::vector<double> validValues;
  OnceFlag validValuesOnce;
};

class BooleanNode : public Node {
 public:
  BooleanNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), value(node) {}
  bool GetValue(std::int32_t cacheUsePolicy);
  void SetValue(bool newValue);

 private:
  GenApi::CBooleanPtr value;
};

class StringNode : public Node {
 public:
  StringNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), value(node) {}
  std::string GetValue(std::int32_t cacheUsePolicy);
  // Sends the text up to its first NUL.
  void SetValue(const std::string& newValue);
  std::int64_t GetMaximumLength();

 private:
  GenApi::CStringPtr value;
};

}  // namespace vision::internal
