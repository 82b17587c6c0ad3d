#include "GenApi/Persistence.h"

#include <istream>
#include <ostream>

namespace GenApi_3_2_TAVREN {

namespace {

constexpr const char* kBagGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";
constexpr const char* kBaggerGuid = "{4709CB3C-7322-4460-84C3-DA11DDA09939}";

bool Streams(INode* node) {
  if (node == nullptr || !node->IsStreamable()) return false;
  const EAccessMode access = node->GetAccessMode();
  return access == RW && dynamic_cast<IValue*>(node) != nullptr &&
         node->GetPrincipalInterfaceType() != intfICommand && node->GetPrincipalInterfaceType() != intfICategory;
}

}  // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, const int, gcstring_vector* featureFilter) {
  if (nodeMap == nullptr) throw GenICam_3_2_TAVREN::InvalidArgumentException("CFeatureBag: no node map");
  name_ = nodeMap->GetDeviceName().str();
  entries_.clear();
  NodeList_t nodes;
  nodeMap->GetNodes(nodes);
  for (INode* node : nodes) {
    if (!Streams(node)) continue;
    const std::string name = node->GetName().str();
    if (featureFilter != nullptr) {
      bool listed = false;
      for (const auto& wanted : *featureFilter) listed = listed || wanted.str() == name;
      if (!listed) continue;
    }
    entries_.emplace_back(name, dynamic_cast<IValue*>(node)->ToString().str());
  }
  return static_cast<int64_t>(entries_.size());
}

bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool validate, gcstring_vector* errorList) {
  if (nodeMap == nullptr) throw GenICam_3_2_TAVREN::InvalidArgumentException("CFeatureBag: no node map");
  bool allWritten = true;
  for (const auto& [name, value] : entries_) {
    std::string error;
    auto* valueNode = dynamic_cast<IValue*>(nodeMap->GetNode(name));
    if (valueNode == nullptr) {
      error = "Node '" + name + "' not existing!";
    } else {
      try {
        valueNode->FromString(value, validate);
      } catch (const GenICam_3_2_TAVREN::GenericException& e) {
        error = e.GetDescription();
      }
    }
    if (error.empty()) continue;
    allWritten = false;
    if (errorList != nullptr) errorList->push_back(error);
  }
  return allWritten;
}

std::ostream& operator<<(std::ostream& out, const CFeatureBag& bag) {
  out << "# " << kBagGuid << "\n";
  if (!bag.name_.empty()) out << "# GenApi persistence file (version 3.2.0)\n# " << bag.name_ << "\n";
  for (const auto& [name, value] : bag.entries_) out << name << "\t" << value << "\n";
  return out;
}

std::istream& operator>>(std::istream& in, CFeatureBag& bag) {
  // The header is one short line: a stream with no line end that soon (an
  // endless device, a file of one long line) is no feature stream.
  constexpr size_t kHeaderLimit = 4096;
  std::string line;
  bool ended = false;
  for (char c; line.size() < kHeaderLimit && in.get(c);) {
    if (c == '\n') {
      ended = true;
      break;
    }
    line.push_back(c);
  }
  if (!ended && line.size() >= kHeaderLimit) line.clear();
  if (line.find(kBagGuid) == std::string::npos) {
    if (line.find(kBaggerGuid) != std::string::npos)
      throw GenICam_3_2_TAVREN::RuntimeException(
          "The stream has been created using the CFeatureBagger class thus must be restored using the "
          "CFeatureBagger class as well");
    throw GenICam_3_2_TAVREN::RuntimeException(
        "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line");
  }
  bag.entries_.clear();
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      bag.entries_.emplace_back(line, "");
    } else {
      bag.entries_.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
  }
  return in;
}

}  // namespace GenApi_3_2_TAVREN
