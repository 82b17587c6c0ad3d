#pragma once
// The feature nodes that are not a single value: command, register, category,
// enumeration and its entries.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "once.h"
#include "nodes/node.h"

namespace vision::internal {

class CommandNode : public Node {
 public:
  CommandNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), command(node) {}
  void Execute();
  bool GetIsDone();
  // Polls once a millisecond; TimeoutException when still running at the end.
  void WaitUntilDone(std::uint64_t timeoutMilliseconds);

 private:
  GenApi::CCommandPtr command;
};

class RegisterNode : public Node {
 public:
  RegisterNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), reg(node) {}
  std::int64_t GetAddress();
  std::int64_t GetLength();
  // Policy 1 asks GenApi to verify the read; the cache is never bypassed.
  void Read(std::uint8_t* buffer, std::int64_t length, std::int32_t cacheUsePolicy);
  std::vector<std::uint8_t> Read(std::int64_t length, std::int32_t cacheUsePolicy);
  void Write(const std::uint8_t* buffer, std::int64_t length);
  void Write(const std::vector<std::uint8_t>& bytes);

 private:
  GenApi::CRegisterPtr reg;
};

class CategoryNode : public Node {
 public:
  CategoryNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent) : Node(node, parent), category(node) {}
  // In the description's order, built once.
  std::vector<std::shared_ptr<Node>> GetSubNodes();
  // One sub-node and their count, without copying the list: an index past
  // the end is OutOfRangeException "index is out of range!".
  std::shared_ptr<Node> GetSubNode(std::size_t index);
  std::size_t GetNumSubNodes();

 private:
  void EnsureSubNodes();

  GenApi::CCategoryPtr category;
  std::vector<std::shared_ptr<Node>> subNodes;
  OnceFlag subNodesOnce;
};

class EnumerationEntryNode : public Node {
 public:
  EnumerationEntryNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent)
      : Node(node, parent), entry(node) {}
  std::int64_t GetValue();
  std::string GetSymbolicValue();
  bool GetIsSelfClearing();

 private:
  GenApi::CEnumEntryPtr entry;
};

class EnumerationNode : public Node {
 public:
  EnumerationNode(GenApi::INode* node, const std::shared_ptr<NodeMap>& parent)
      : Node(node, parent), enumeration(node) {}
  std::vector<std::shared_ptr<EnumerationEntryNode>> GetEntries();
  // One entry and their count, without copying the list: an index past the
  // end is OutOfRangeException "index is out of range!".
  std::shared_ptr<EnumerationEntryNode> GetEntry(std::size_t index);
  std::size_t GetNumEntries();
  std::shared_ptr<EnumerationEntryNode> FindEntryBySymbolicValue(const std::string& symbolic);
  std::shared_ptr<EnumerationEntryNode> FindEntryByValue(std::int64_t value);
  std::shared_ptr<EnumerationEntryNode> GetCurrentEntry(std::int32_t cacheUsePolicy);
  void SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry);
  void SetCurrentEntryBySymbolicValue(const std::string& symbolic);
  void SetCurrentEntryByValue(std::int64_t value);

 private:
  void EnsureEntries();

  std::vector<std::shared_ptr<EnumerationEntryNode>> entries;
  std::unordered_map<std::string, std::shared_ptr<EnumerationEntryNode>> bySymbolic;
  std::unordered_map<std::int64_t, std::shared_ptr<EnumerationEntryNode>> byValue;
  GenApi::CEnumerationPtr enumeration;
  OnceFlag entriesOnce;
};

}  // namespace vision::internal
