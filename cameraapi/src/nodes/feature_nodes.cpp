#include "nodes/feature_nodes.h"

#include <chrono>
#include <thread>

#include "copy_out.h"
#include "exceptions.h"
#include "nodes/node_map.h"

namespace vision::internal {

// ---- command ----

void CommandNode::Execute() {
  TypedLocked([&] { command->Execute(true); });
}

bool CommandNode::GetIsDone() { return Typed([&] { return command->IsDone(true); }); }

// The elapsed time is taken on the steady clock, so a system clock set back or
// forward cannot end the wait early.
void CommandNode::WaitUntilDone(std::uint64_t timeoutMilliseconds) {
  Typed([&] {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t elapsed = 0;
    while (!command->IsDone(true) && elapsed < timeoutMilliseconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      elapsed = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    if (!command->IsDone(true)) throw TimeoutException("Execution waiting time expired.");
  });
}

// ---- register ----

std::int64_t RegisterNode::GetAddress() { return Typed([&] { return reg->GetAddress(); }); }
std::int64_t RegisterNode::GetLength() { return Typed([&] { return reg->GetLength(); }); }

void RegisterNode::Read(std::uint8_t* buffer, std::int64_t length, std::int32_t cacheUsePolicy) {
  Typed([&] { reg->Get(buffer, length, cacheUsePolicy == 1, false); });
}

std::vector<std::uint8_t> RegisterNode::Read(std::int64_t length, std::int32_t cacheUsePolicy) {
  std::vector<std::uint8_t> bytes(static_cast<size_t>(length));
  Read(bytes.data(), length, cacheUsePolicy);
  return bytes;
}

void RegisterNode::Write(const std::uint8_t* buffer, std::int64_t length) {
  TypedLocked([&] { reg->Set(buffer, length, true); });
}

void RegisterNode::Write(const std::vector<std::uint8_t>& bytes) {
  Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// ---- category ----

// Built under the parent's lock like every other typed operation.
void CategoryNode::EnsureSubNodes() {
  Typed([&] {
    InnerLayer([&] {
      CallOnce(subNodesOnce, [&] {
        GenApi::FeatureList_t features;
        category->GetFeatures(features);
        std::vector<std::shared_ptr<Node>> list;
        for (auto* feature : features)
          list.push_back(GetParentNodeMap()->FindNode(feature->GetNode()->GetName(false).c_str()));
        subNodes = std::move(list);
      });
    });
  });
}

std::vector<std::shared_ptr<Node>> CategoryNode::GetSubNodes() {
  EnsureSubNodes();
  return subNodes;
}

std::shared_ptr<Node> CategoryNode::GetSubNode(std::size_t index) {
  EnsureSubNodes();
  return IndexAt(subNodes, index);
}

std::size_t CategoryNode::GetNumSubNodes() {
  EnsureSubNodes();
  return subNodes.size();
}

// ---- enumeration entry ----

std::int64_t EnumerationEntryNode::GetValue() { return Typed([&] { return entry->GetValue(); }); }
std::string EnumerationEntryNode::GetSymbolicValue() {
  return Typed([&] { return InnerLayer([&] { return std::string(entry->GetSymbolic().c_str()); }); });
}
bool EnumerationEntryNode::GetIsSelfClearing() { return Typed([&] { return entry->IsSelfClearing(); }); }

// ---- enumeration ----

void EnumerationNode::EnsureEntries() {
  CallOnce(entriesOnce, [&] {
    GenApi::NodeList_t genApiEntries;
    enumeration->GetEntries(genApiEntries);
    std::vector<std::shared_ptr<EnumerationEntryNode>> list;
    std::unordered_map<std::string, std::shared_ptr<EnumerationEntryNode>> symbolic;
    std::unordered_map<std::int64_t, std::shared_ptr<EnumerationEntryNode>> values;
    for (auto* genApiEntry : genApiEntries) {
      const std::string name(genApiEntry->GetName(false).c_str());
      auto found = std::dynamic_pointer_cast<EnumerationEntryNode>(GetParentNodeMap()->FindNode(name));
      if (!found) throw InternalErrorException("The enumeration entry " + name + " is not an enumeration entry node!");
      list.push_back(found);
      symbolic.emplace(found->GetSymbolicValue(), found);
      values.emplace(found->GetValue(), found);
    }
    entries = std::move(list);
    bySymbolic.swap(symbolic);
    byValue.swap(values);
  });
}

std::vector<std::shared_ptr<EnumerationEntryNode>> EnumerationNode::GetEntries() {
  return Typed([&] {
    return InnerLayer([&] {
      EnsureEntries();
      return entries;
    });
  });
}

std::shared_ptr<EnumerationEntryNode> EnumerationNode::GetEntry(std::size_t index) {
  return Typed([&] {
    return InnerLayer([&] {
      EnsureEntries();
      return IndexAt(entries, index);
    });
  });
}

std::size_t EnumerationNode::GetNumEntries() {
  return Typed([&] {
    return InnerLayer([&] {
      EnsureEntries();
      return entries.size();
    });
  });
}

std::shared_ptr<EnumerationEntryNode> EnumerationNode::FindEntryBySymbolicValue(const std::string& symbolic) {
  return Typed([&] {
    return InnerLayer([&] {
      EnsureEntries();
      const auto found = bySymbolic.find(symbolic);
      if (found == bySymbolic.end())
        throw NotFoundException("There is no enumeration entry node with the given symbolic value (" + symbolic +
                                ")!");
      return found->second;
    });
  });
}

std::shared_ptr<EnumerationEntryNode> EnumerationNode::FindEntryByValue(std::int64_t value) {
  return Typed([&] {
    return InnerLayer([&] {
      EnsureEntries();
      const auto found = byValue.find(value);
      if (found == byValue.end())
        throw NotFoundException("There is no enumeration entry node with the given value (" + std::to_string(value) +
                                ")!");
      return found->second;
    });
  });
}

std::shared_ptr<EnumerationEntryNode> EnumerationNode::GetCurrentEntry(std::int32_t cacheUsePolicy) {
  const std::int64_t value = Typed([&] {
    auto* current = enumeration->GetCurrentEntry(false, cacheUsePolicy == 1);
    if (current == nullptr)
      throw InternalErrorException("EnumerationNode CurrentEntry not found. This should not be possible.");
    return current->GetValue();
  });
  return FindEntryByValue(value);
}

void EnumerationNode::SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>& entry) {
  if (!entry)
    throw InvalidArgumentException(
        "EnumerationNode::SetCurrentEntry(const std::shared_ptr<EnumerationEntryNode>&) was given an empty "
        "shared_ptr!");
  SetCurrentEntryByValue(entry->GetValue());
}

void EnumerationNode::SetCurrentEntryBySymbolicValue(const std::string& symbolic) {
  std::shared_ptr<EnumerationEntryNode> entry;
  try {
    entry = FindEntryBySymbolicValue(symbolic);
  } catch (const NotFoundException& e) {
    throw InvalidArgumentException(e.what());
  }
  SetCurrentEntryByValue(entry->GetValue());
}

void EnumerationNode::SetCurrentEntryByValue(std::int64_t value) {
  TypedLocked([&] { enumeration->SetIntValue(value, true); });
}

}  // namespace vision::internal
