#include "GenApi/Persistence.h"

#include <algorithm>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace GenApi_3_2_TAVREN {

namespace {

constexpr const char* kBagGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";
constexpr const char* kBaggerGuid = "{4709CB3C-7322-4460-84C3-DA11DDA09939}";
// The most selector settings a store walks for one feature: an integer
// selector over a range without real bounds would never end. A feature past
// it keeps only its value under the current settings, after their lines.
constexpr size_t kMostSettings = size_t{1} << 16;

using GenICam_3_2_TAVREN::GenericException;
// The catches below tell GenApi's refusals from the port's failures by this.
static_assert(!std::is_base_of_v<std::exception, GenericException>);
using Entries = std::vector<std::pair<std::string, std::string>>;
// Whether a port failure ends a load or a store (CFeatureBag::SetPortFailureEnds).
using EndsOn = std::function<bool(const std::exception&)>;

bool Ends(const EndsOn& ends, const std::exception& failure) { return ends && ends(failure); }

// GenApi's own refusals are no std::exception: never the port's.
bool Ends(const EndsOn& ends, const std::exception_ptr& failure) {
  if (!ends || !failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return ends(e);
  } catch (...) {
  }
  return false;
}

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

// A selecting feature of a stored one: walked through its settings, or, when
// the store cannot set it (locked, no integer or enumeration, or a walk past
// its bound), only read, its line the setting it has.
struct Level {
  IValue* selector = nullptr;
  bool walked = false;
};

// The selecting features of a feature, outer ones first.
std::vector<Level> Selectors(INode* node) {
  std::vector<Level> levels;
  auto* selected = dynamic_cast<ISelector*>(node);
  if (selected == nullptr) return levels;
  FeatureList_t selecting;
  selected->GetSelectingFeatures(selecting);
  for (IValue* selector : selecting) {
    INode* n = selector->GetNode();
    if (n == node || !ValueKind(n)) continue;
    const bool walkable = dynamic_cast<IEnumeration*>(n) != nullptr || dynamic_cast<IInteger*>(n) != nullptr;
    levels.push_back({selector, walkable && Writable(n)});
  }
  OuterFirst(levels, [](const Level& level) { return level.selector; });
  return levels;
}

// The settings of a selector, as text: an enumeration's available entries, an
// integer's valid values or its range by its increment. Nothing when there
// are more than `most`. Counted, not stepped to the end: a step past the
// maximum of a range over all of int64 would wrap.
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
  if (integer.GetIncMode() == listIncrement) {
    const int64_autovector_t valid = integer.GetListOfValidValues(true);
    if (valid.size() > most) return std::nullopt;
    for (const int64_t v : valid) settings.push_back(std::to_string(v));
    return settings;
  }
  const int64_t min = integer.GetMin(), max = integer.GetMax();
  const uint64_t inc = static_cast<uint64_t>(std::max<int64_t>(integer.GetInc(), 1));
  if (max < min) return settings;
  const uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
  if (span / inc >= most) return std::nullopt;
  const uint64_t count = span / inc + 1;
  settings.reserve(count);
  for (uint64_t i = 0; i < count; ++i)
    settings.push_back(std::to_string(static_cast<int64_t>(static_cast<uint64_t>(min) + i * inc)));
  return settings;
}

// A value that cannot be read does not hold the text; a port failure that
// ends the load or store goes on.
bool Holds(IValue& value, const std::string& text, const EndsOn& ends) {
  try {
    return value.ToString().str() == text;
  } catch (const std::exception& e) {
    if (Ends(ends, e)) throw;
    return false;
  } catch (...) {
    return false;
  }
}

// One selected feature stored under every setting of its selectors: before
// each value the lines of the selectors that changed (an outer one's change
// repeats the inner ones, whose settings it may move). Each walked selector,
// and those inside it, are put back once its settings are walked, in the
// camera and in the lines; on any failure, a GenApi refusal or the port's,
// every selector moved is put back before the failure goes on. A loader that
// writes the lines in order thus restores every value and ends with the
// selectors as stored. The caller holds the node map's lock.
class SelectedStore {
public:
  SelectedStore(Entries& entries, IValue& feature, std::vector<Level> levels, const EndsOn& ends,
                std::string& writeRefused)
      : entries_(entries), feature_(feature), levels_(std::move(levels)), ends_(ends), writeRefused_(writeRefused),
        current_(levels_.size()), emitted_(levels_.size()) {}

  // False when the walk passed its bound: then nothing of it is kept.
  bool Run() {
    const size_t mark = entries_.size();
    const bool walked = Walk(0);
    if (!walked) entries_.resize(mark);
    return walked;
  }

private:
  using Snapshot = std::vector<std::optional<std::string>>;

  static std::string Name(IValue& v) { return v.GetNode()->GetName().str(); }

  // A selector written; the port's refusal records which one.
  void WriteSelector(IValue& selector, const std::string& text, bool verify = true) {
    try {
      selector.FromString(text, verify);
    } catch (const std::exception&) {
      writeRefused_ = Name(selector);
      throw;
    }
  }

  bool Walk(size_t level) {
    if (level == levels_.size()) return Leaf();
    Level& at = levels_[level];
    if (!at.walked) {
      current_[level].reset();
      try {
        current_[level] = at.selector->ToString().str();
      } catch (const GenericException&) {
        // Refused at a value that would be stored (Leaf): an unreadable
        // selector of a feature that is not stored is no matter.
      }
      return Walk(level + 1);
    }
    // What this selector and those inside it hold under the outer settings
    // of now: the selector itself must be read, or it could not be put back.
    Snapshot before(levels_.size());
    before[level] = at.selector->ToString().str();
    for (size_t j = level + 1; j < levels_.size(); ++j)
      if (levels_[j].walked) try {
          before[j] = levels_[j].selector->ToString().str();
        } catch (const std::exception& e) {
          if (Ends(ends_, e)) throw;
        } catch (...) {
        }
    bool walked = false;
    try {
      walked = WalkSettings(level);
    } catch (...) {
      // A camera that does not answer is asked nothing more, not even to put back.
      if (!Ends(ends_, std::current_exception())) PutBack(level, before, false);
      throw;
    }
    // Inside, the outer settings of now may not allow what the selector held
    // under the user's: the put-back that must hold is the outermost one.
    if (const auto failure = PutBack(level, before, walked); failure && (level == 0 || Ends(ends_, failure)))
      std::rethrow_exception(failure);
    return walked;
  }

  bool WalkSettings(size_t level) {
    const auto settings = Settings(*levels_[level].selector, kMostSettings);
    if (!settings) return false;
    for (const std::string& setting : *settings) {
      try {
        WriteSelector(*levels_[level].selector, setting);
      } catch (const GenericException&) {
        continue;  // a setting the other selectors leave out
      }
      current_[level] = setting;
      if (!Walk(level + 1)) return false;
    }
    return true;
  }

  bool Leaf() {
    if (++settings_ > kMostSettings) return false;
    if (!Streams(feature_.GetNode())) return true;
    for (size_t j = 0; j < levels_.size(); ++j)
      if (!current_[j]) {
        INode* selector = levels_[j].selector->GetNode();
        throw GenICam_3_2_TAVREN::AccessException(
            "Node '" + Name(feature_) + "' cannot be stored without its selector '" + selector->GetName().str() +
            "', which is not readable (access mode " + AccessModeName(selector->GetAccessMode()) + ")");
      }
    std::string value = feature_.ToString().str();
    bool outer = false;
    for (size_t j = 0; j < levels_.size(); ++j) {
      if (!outer && emitted_[j] == current_[j]) continue;
      entries_.emplace_back(Name(*levels_[j].selector), *current_[j]);
      emitted_[j] = current_[j];
      outer = true;
    }
    entries_.emplace_back(Name(feature_), std::move(value));
    return true;
  }

  // The walked selectors from `level` inwards back to what they held, outer
  // first; a value the settings of now refuse is written unverified, as the
  // camera held it. A write the port refused once is tried again. With
  // `lines`, each selector put back whose last line differs gets its line.
  // The first failure that stayed is answered; a port failure that ends the
  // store ends the putting back too: every other try would fare the same.
  std::exception_ptr PutBack(size_t level, const Snapshot& before, bool lines) {
    std::exception_ptr failure;
    for (size_t j = level; j < levels_.size(); ++j) {
      if (!levels_[j].walked || !before[j]) continue;
      IValue& selector = *levels_[j].selector;
      try {
        for (int attempt = 0; attempt < 2 && !Holds(selector, *before[j], ends_); ++attempt) {
          try {
            WriteSelector(selector, *before[j]);
          } catch (...) {
            if (Ends(ends_, std::current_exception())) throw;
            try {
              WriteSelector(selector, *before[j], false);
            } catch (...) {
              if (Ends(ends_, std::current_exception())) throw;
              if (attempt == 1 && !failure) failure = std::current_exception();
            }
          }
        }
      } catch (...) {
        return std::current_exception();
      }
    }
    if (!lines) return failure;
    // An inner selector whose setting under the outer one put back differs
    // from its last line gets its own: so it does when the setting is the
    // outer one's own (each colour its bank).
    for (size_t j = level; j < levels_.size(); ++j) {
      if (!levels_[j].walked || !emitted_[j]) continue;
      std::optional<std::string> now;
      try {
        now = levels_[j].selector->ToString().str();
      } catch (const std::exception& e) {
        if (Ends(ends_, e)) return std::current_exception();
        continue;
      } catch (...) {
        continue;
      }
      current_[j] = now;
      if (emitted_[j] == now) continue;
      entries_.emplace_back(Name(*levels_[j].selector), *now);
      emitted_[j] = now;
    }
    return failure;
  }

  Entries& entries_;
  IValue& feature_;
  std::vector<Level> levels_;
  const EndsOn& ends_;
  std::string& writeRefused_;
  std::vector<std::optional<std::string>> current_, emitted_;
  size_t settings_ = 0;
};

}  // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, const int, gcstring_vector* featureFilter,
                                gcstring_vector* errorList) {
  if (nodeMap == nullptr) throw GenICam_3_2_TAVREN::InvalidArgumentException("CFeatureBag: no node map");
  // The walk moves selectors: held for the whole of it, so that an
  // application writing under this lock never meets a selector moved.
  AutoLock lock(nodeMap->GetLock());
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
    std::string writeRefused;
    try {
      std::vector<Level> levels = Selectors(node);
      if (levels.empty()) {
        if (Writable(node)) entries_.emplace_back(name, value->ToString().str());
        continue;
      }
      if (SelectedStore(entries_, *value, levels, portFailureEnds_, writeRefused).Run()) continue;
      // Too many settings to walk: the value under the current ones, after their lines.
      for (Level& level : levels) level.walked = false;
      SelectedStore(entries_, *value, std::move(levels), portFailureEnds_, writeRefused).Run();
    } catch (const std::exception& e) {
      // The port's failure (GenApi's own texts, no std::exception, name the
      // node): its kind goes on, the feature named beside its text.
      if (errorList != nullptr)
        errorList->push_back("Node '" + name + "' could not be stored: " +
                             (writeRefused.empty() ? "" : "Node '" + writeRefused + "' could not be written: ") +
                             e.what());
      throw;
    }
  }
  return static_cast<int64_t>(entries_.size());
}

namespace {

// One line of a bag on its way into a node map, with the settings of its
// selectors that the lines before it gave.
struct LoadItem {
  const std::string* name = nullptr;
  IValue* value = nullptr;
  const std::string* text = nullptr;
  bool selector = false;
  std::vector<std::pair<IValue*, const std::string*>> settings;
  std::string error;
  // The port's own failure, not GenApi's: the kind the load answers with.
  std::exception_ptr portFailure;
  bool written = false;
};

// Runs one write; what refused it, GenApi or the port, is `error`.
template <class Body>
bool Attempt(std::string& error, std::exception_ptr& portFailure, Body&& body) {
  error.clear();
  portFailure = nullptr;
  try {
    body();
    return true;
  } catch (const GenericException& e) {
    error = e.GetDescription();
  } catch (const std::exception& e) {
    error = e.what();
    portFailure = std::current_exception();
  } catch (...) {
    error = "an unknown failure";
    portFailure = std::current_exception();
  }
  return false;
}

// A refusal's text naming the node written: GenApi's own texts name it already.
std::string Refusal(const std::string& name, const std::string& error, const std::exception_ptr& portFailure) {
  return portFailure ? "Node '" + name + "' could not be written: " + error : error;
}

// The item's selectors set as the bag had them, then its value written; a
// selector line whose setting the camera has already is not written again
// (a selector locked at its stored setting still loads).
bool Write(LoadItem& item, bool validate, const EndsOn& ends) {
  IValue* selecting = nullptr;
  item.written = Attempt(item.error, item.portFailure, [&] {
    for (auto& [selector, setting] : item.settings) {
      selecting = selector;
      if (!Holds(*selector, *setting, ends)) selector->FromString(*setting, validate);
    }
    selecting = nullptr;
    if (!item.selector || !Holds(*item.value, *item.text, ends)) item.value->FromString(*item.text, validate);
  });
  if (item.written) return true;
  if (selecting != nullptr) {
    const std::string selector = selecting->GetNode()->GetName().str();
    item.error = "Node '" + *item.name + "' could not be selected by '" + selector +
                 "': " + Refusal(selector, item.error, item.portFailure);
  } else {
    item.error = Refusal(*item.name, item.error, item.portFailure);
  }
  return false;
}

}  // namespace

// A feature a camera refuses while another holds it (a lock, a range, an
// availability, a port that refused the write) is written again after the
// others, for as long as a pass writes something: the bag's order need not be
// one the camera accepts. Then every selector goes back to its last line. A
// port failure that ends the load (a camera that does not answer) ends it at
// once: each further line would wait as long, under the node map's lock.
bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool validate, gcstring_vector* errorList) {
  if (nodeMap == nullptr) throw GenICam_3_2_TAVREN::InvalidArgumentException("CFeatureBag: no node map");
  AutoLock lock(nodeMap->GetLock());
  std::vector<LoadItem> items(entries_.size());
  // Each selector's setting as the lines so far leave it, and its last line.
  std::unordered_map<IValue*, std::pair<const std::string*, size_t>> settings;
  std::vector<size_t> pending;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto& [name, text] = entries_[i];
    LoadItem& item = items[i];
    INode* node = nodeMap->GetNode(name);
    item.name = &name;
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
    item.selector = selection->IsSelector();
    if (item.selector) settings[item.value] = {&text, i};
  }
  // A pass that wrote nothing ends it, but for one more try of what a port refused.
  bool triedAgain = false;
  const auto goOn = [&triedAgain](bool wrote, bool portRefused) {
    if (wrote) return !(triedAgain = false);
    if (triedAgain || !portRefused) return false;
    return triedAgain = true;
  };
  // The line whose port failure ended the load, if one did.
  const LoadItem* ended = nullptr;
  while (!pending.empty() && !ended) {
    std::vector<size_t> refused;
    bool portRefused = false;
    for (size_t i : pending) {
      if (Write(items[i], validate, portFailureEnds_)) continue;
      if (Ends(portFailureEnds_, items[i].portFailure)) {
        ended = &items[i];
        break;
      }
      refused.push_back(i);
      portRefused = portRefused || items[i].portFailure;
    }
    if (ended) break;
    const bool wrote = refused.size() < pending.size();
    pending.swap(refused);
    if (!goOn(wrote, portRefused)) break;
  }
  if (ended) {
    // That line first, then the lines refused before it, and how many were never tried.
    size_t untried = 0;
    if (errorList != nullptr) errorList->push_back(ended->error);
    for (auto& item : items) {
      if (&item == ended || item.written) continue;
      if (item.error.empty()) {
        ++untried;
      } else if (errorList != nullptr) {
        errorList->push_back(item.error);
      }
    }
    if (errorList != nullptr && untried != 0)
      errorList->push_back("The load ended there: " + std::to_string(untried) + " more line" +
                           (untried == 1 ? " was" : "s were") + " not written");
    std::rethrow_exception(ended->portFailure);
  }
  // Whichever pass wrote its lines, and whatever later lines moved it to, each
  // selector ends at its last line's setting: outer selectors first (an
  // inner one's setting may be the outer one's own), and again for those
  // that one put back later allows.
  struct Restore {
    size_t line;
    IValue* selector;
    std::string error;
    std::exception_ptr portFailure;
  };
  std::vector<Restore> restore;
  for (auto& [selector, setting] : settings) restore.push_back({setting.second, selector, {}, nullptr});
  std::sort(restore.begin(), restore.end(), [](const Restore& a, const Restore& b) { return a.line < b.line; });
  OuterFirst(restore, [](const Restore& r) { return r.selector; });
  triedAgain = false;
  for (std::vector<Restore*> left = [&] {
         std::vector<Restore*> all;
         for (auto& r : restore) all.push_back(&r);
         return all;
       }();
       !left.empty();) {
    std::vector<Restore*> failed;
    bool portRefused = false;
    for (Restore* r : left) {
      const std::string& setting = *items[r->line].text;
      if (Attempt(r->error, r->portFailure, [&] {
            if (!Holds(*r->selector, setting, portFailureEnds_)) r->selector->FromString(setting, validate);
          }))
        continue;
      r->error = Refusal(*items[r->line].name, r->error, r->portFailure);
      // The camera does not answer: the selectors after it would wait as long.
      if (Ends(portFailureEnds_, r->portFailure)) {
        if (errorList != nullptr) errorList->push_back(r->error);
        std::rethrow_exception(r->portFailure);
      }
      portRefused = portRefused || r->portFailure;
      failed.push_back(r);
    }
    const bool wrote = failed.size() < left.size();
    left.swap(failed);
    if (!goOn(wrote, portRefused)) break;
  }
  std::exception_ptr portFailure;
  bool allWritten = true;
  for (auto& item : items) {
    if (item.error.empty()) continue;
    if (allWritten) portFailure = item.portFailure;
    allWritten = false;
    if (errorList != nullptr) errorList->push_back(item.error);
  }
  for (auto& r : restore) {
    if (r.error.empty() || !items[r.line].error.empty()) continue;
    if (allWritten) portFailure = r.portFailure;
    allWritten = false;
    if (errorList != nullptr) errorList->push_back(r.error);
  }
  // The port's failure keeps its own kind, with every line listed.
  if (portFailure) std::rethrow_exception(portFailure);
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
