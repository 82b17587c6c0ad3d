#include "GenApi/Persistence.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

namespace GenApi_3_2_TAVREN {

namespace {

constexpr const char* kBagGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";
constexpr const char* kBaggerGuid = "{4709CB3C-7322-4460-84C3-DA11DDA09939}";
// The most selector settings a store walks for one feature: an integer
// selector over a range without real bounds would never end. A feature past
// it keeps only its value under the current settings, as before selectors
// were walked.
constexpr size_t kMostSettings = size_t{1} << 16;

using GenICam_3_2_TAVREN::GenericException;
using Entries = std::vector<std::pair<std::string, std::string>>;

bool ValueKind(INode* node) {
  return node != nullptr && dynamic_cast<IValue*>(node) != nullptr &&
         node->GetPrincipalInterfaceType() != intfICommand && node->GetPrincipalInterfaceType() != intfICategory;
}

bool Writable(INode* node) { return ValueKind(node) && node->GetAccessMode() == RW; }

bool Streams(INode* node) { return node != nullptr && node->IsStreamable() && Writable(node); }

// Outer selectors first: a selector that others of the list select (its
// setting is theirs to move) after them.
template <class T, class Selector>
void OuterFirst(std::vector<T>& list, Selector selector) {
  if (list.size() < 2) return;
  // By the selectors of each: a selector may select thousands of features.
  std::vector<size_t> selectedBy(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    FeatureList_t selecting;
    if (auto* s = dynamic_cast<ISelector*>(selector(list[i])->GetNode())) s->GetSelectingFeatures(selecting);
    for (size_t j = 0; j < list.size(); ++j)
      if (j != i && std::find(selecting.begin(), selecting.end(), selector(list[j])) != selecting.end()) ++selectedBy[i];
  }
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return selectedBy[a] < selectedBy[b]; });
  std::vector<T> sorted;
  for (size_t i : order) sorted.push_back(list[i]);
  list.swap(sorted);
}

// The selectors a store walks for a feature: those of its selecting features
// that are enumerations or integers the map can write now, outer ones first.
std::vector<IValue*> WalkedSelectors(INode* node) {
  std::vector<IValue*> walked;
  auto* selected = dynamic_cast<ISelector*>(node);
  if (selected == nullptr) return walked;
  FeatureList_t selecting;
  selected->GetSelectingFeatures(selecting);
  for (IValue* selector : selecting) {
    INode* n = selector->GetNode();
    if (n == node || (dynamic_cast<IEnumeration*>(n) == nullptr && dynamic_cast<IInteger*>(n) == nullptr)) continue;
    if (Writable(n)) walked.push_back(selector);
  }
  OuterFirst(walked, [](IValue* v) { return v; });
  return walked;
}

// The settings of a selector, as text: an enumeration's available entries, an
// integer's range by its increment. Nothing when there are more than `most`.
std::optional<std::vector<std::string>> Settings(IValue& selector, size_t most) {
  std::vector<std::string> settings;
  if (auto* enumeration = dynamic_cast<IEnumeration*>(selector.GetNode())) {
    StringList_t symbolics;
    enumeration->GetSymbolics(symbolics);
    if (symbolics.size() > most) return std::nullopt;
    for (const auto& s : symbolics) settings.push_back(s.str());
    return settings;
  }
  auto& integer = dynamic_cast<IInteger&>(selector);
  const int64_t min = integer.GetMin(), max = integer.GetMax();
  const int64_t inc = std::max<int64_t>(integer.GetInc(), 1);
  if (max < min) return settings;
  const uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
  if (span / static_cast<uint64_t>(inc) >= most) return std::nullopt;
  for (uint64_t step = 0; step <= span; step += static_cast<uint64_t>(inc))
    settings.push_back(std::to_string(static_cast<int64_t>(static_cast<uint64_t>(min) + step)));
  return settings;
}

// One selected feature stored under every setting of its selectors: before
// each value the lines of the selectors that changed (an outer one's change
// repeats the inner ones, whose settings it may move). Each selector is put
// back, under the outer settings of that time, once its settings are walked,
// in the camera and in the lines. A loader that writes the lines in order
// thus restores every value and ends with the selectors as stored.
class SelectedStore {
public:
  SelectedStore(Entries& entries, IValue& feature, std::vector<IValue*> selectors)
      : entries_(entries), feature_(feature), selectors_(std::move(selectors)), current_(selectors_.size()),
        emitted_(selectors_.size()) {}

  // False when the walk passed its bound: then nothing of it is kept.
  bool Run() {
    const size_t mark = entries_.size();
    const bool walked = Walk(0);
    if (!walked) entries_.resize(mark);
    return walked;
  }

private:
  static std::string Name(IValue& v) { return v.GetNode()->GetName().str(); }

  bool Walk(size_t level) {
    if (level == selectors_.size()) {
      if (++settings_ > kMostSettings) return false;
      if (!Streams(feature_.GetNode())) return true;
      std::string value = feature_.ToString().str();
      bool outer = false;
      for (size_t j = 0; j < selectors_.size(); ++j) {
        if (!outer && emitted_[j] == current_[j]) continue;
        entries_.emplace_back(Name(*selectors_[j]), *current_[j]);
        emitted_[j] = current_[j];
        outer = true;
      }
      entries_.emplace_back(Name(feature_), std::move(value));
      return true;
    }
    IValue& selector = *selectors_[level];
    const std::string before = selector.ToString().str();
    bool walked = false;
    try {
      walked = WalkSettings(level);
    } catch (const GenericException&) {
      PutBack(selector, before, true);
      throw;
    }
    // A walk past its bound keeps no lines: the camera alone is put back.
    PutBack(selector, before, !walked);
    current_[level] = before;
    if (walked && emitted_[level] && *emitted_[level] != before) {
      entries_.emplace_back(Name(selector), before);
      emitted_[level] = before;
    }
    return walked;
  }

  bool WalkSettings(size_t level) {
    const auto settings = Settings(*selectors_[level], kMostSettings);
    if (!settings) return false;
    for (const std::string& setting : *settings) {
      try {
        selectors_[level]->FromString(setting);
      } catch (const GenericException&) {
        continue;  // a setting the other selectors leave out
      }
      current_[level] = setting;
      if (!Walk(level + 1)) return false;
    }
    return true;
  }

  static void PutBack(IValue& selector, const std::string& setting, bool quiet) {
    try {
      if (selector.ToString().str() != setting) selector.FromString(setting);
    } catch (const GenericException& e) {
      if (!quiet) throw GenICam_3_2_TAVREN::RuntimeException(e.GetDescription());
    }
  }

  Entries& entries_;
  IValue& feature_;
  std::vector<IValue*> selectors_;
  std::vector<std::optional<std::string>> current_, emitted_;
  size_t settings_ = 0;
};

}  // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, const int, gcstring_vector* featureFilter) {
  if (nodeMap == nullptr) throw GenICam_3_2_TAVREN::InvalidArgumentException("CFeatureBag: no node map");
  name_ = nodeMap->GetDeviceName().str();
  entries_.clear();
  std::unordered_set<std::string> wanted;
  if (featureFilter != nullptr)
    for (const auto& name : *featureFilter) wanted.insert(name.str());
  NodeList_t nodes;
  nodeMap->GetNodes(nodes);
  for (INode* node : nodes) {
    if (!node->IsStreamable() || !ValueKind(node)) continue;
    const std::string name = node->GetName().str();
    if (featureFilter != nullptr && wanted.count(name) == 0) continue;
    auto* value = dynamic_cast<IValue*>(node);
    std::vector<IValue*> selectors = WalkedSelectors(node);
    if (!selectors.empty() && SelectedStore(entries_, *value, std::move(selectors)).Run()) continue;
    if (Writable(node)) entries_.emplace_back(name, value->ToString().str());
  }
  return static_cast<int64_t>(entries_.size());
}

namespace {

// One line of a bag on its way into a node map, with the settings of its
// selectors that the lines before it gave.
struct LoadItem {
  IValue* value = nullptr;
  const std::string* text = nullptr;
  std::vector<std::pair<IValue*, const std::string*>> settings;
  std::string error;
};

// The item's selectors set as the bag had them, then its value written.
bool Write(LoadItem& item, bool validate, std::unordered_set<IValue*>& moved) {
  try {
    for (auto& [selector, setting] : item.settings) {
      bool set = false;
      try {
        set = selector->ToString().str() == *setting;
      } catch (const GenericException&) {
      }
      if (set) continue;
      selector->FromString(*setting, validate);
      moved.insert(selector);
    }
    item.value->FromString(*item.text, validate);
  } catch (const GenericException& e) {
    item.error = e.GetDescription();
    return false;
  }
  item.error.clear();
  return true;
}

}  // namespace

// A feature a camera refuses while another holds it (a lock, a range, an
// availability) is written again after the others, for as long as a pass
// writes something: the bag's order need not be one the camera accepts.
bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool validate, gcstring_vector* errorList) {
  if (nodeMap == nullptr) throw GenICam_3_2_TAVREN::InvalidArgumentException("CFeatureBag: no node map");
  std::vector<LoadItem> items(entries_.size());
  // Each selector's setting as the lines so far leave it, and its last line.
  std::unordered_map<IValue*, std::pair<const std::string*, size_t>> settings;
  std::vector<size_t> pending;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto& [name, text] = entries_[i];
    LoadItem& item = items[i];
    INode* node = nodeMap->GetNode(name);
    item.value = dynamic_cast<IValue*>(node);
    item.text = &text;
    if (item.value == nullptr) {
      item.error = "Node '" + name + "' not existing!";
      continue;
    }
    pending.push_back(i);
    auto* selection = dynamic_cast<ISelector*>(node);
    if (selection == nullptr) continue;
    FeatureList_t selecting;
    selection->GetSelectingFeatures(selecting);
    for (IValue* selector : selecting)
      if (auto it = settings.find(selector); it != settings.end() && selector != item.value)
        item.settings.emplace_back(selector, it->second.first);
    OuterFirst(item.settings, [](const auto& setting) { return setting.first; });
    if (selection->IsSelector()) settings[item.value] = {&text, i};
  }
  std::unordered_set<IValue*> moved;
  while (!pending.empty()) {
    std::vector<size_t> refused;
    for (size_t i : pending)
      if (!Write(items[i], validate, moved)) refused.push_back(i);
    const bool wrote = refused.size() < pending.size();
    pending.swap(refused);
    if (!wrote) break;
  }
  // A selector moved for a later pass goes back to its last line's setting,
  // outer selectors (whose restoring lines come first) first.
  std::vector<std::pair<size_t, IValue*>> restore;
  for (IValue* selector : moved) restore.emplace_back(settings.at(selector).second, selector);
  std::sort(restore.begin(), restore.end());
  std::vector<std::string> restoreErrors;
  for (auto& [line, selector] : restore) {
    try {
      const std::string& setting = *settings.at(selector).first;
      if (selector->ToString().str() != setting) selector->FromString(setting, validate);
    } catch (const GenericException& e) {
      if (items[line].error.empty()) restoreErrors.push_back(e.GetDescription());
    }
  }
  bool allWritten = restoreErrors.empty();
  for (auto& item : items) {
    if (item.error.empty()) continue;
    allWritten = false;
    if (errorList != nullptr) errorList->push_back(item.error);
  }
  if (errorList != nullptr)
    for (auto& e : restoreErrors) errorList->push_back(e);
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
