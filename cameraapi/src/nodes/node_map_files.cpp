// Feature files of a node map, through GenApi's feature bag.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>

#include "GenApi/Persistence.h"
#include "moduletree/port.h"
#include "nodes/node_map.h"
#include "nodes/translate.h"
#include "platform/regular_file.h"

namespace vision::internal {

namespace {

InvalidArgumentException InvalidPath(const std::string& filePath) {
  return InvalidArgumentException("The given file path (" + filePath + ") is invalid!");
}

// No line of a feature file comes near this: a value line is a feature's name
// and its value as text, the longest a register's bytes.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;
// Nor does a whole file come near this: a camera's stored features are kilobytes.
constexpr std::size_t kLargestFile = std::size_t{4} << 20;

// The file's text for GenApi's feature-stream reader, each line and the whole
// bounded so that an endless source (a device, a line that never ends, lines
// that never end) is not read without end. A first line past its bound is
// handed on as far as it was read: GenApi then finds no feature stream in it.
// A later line past its bound, a file past its bound, or a read that fails,
// refuses the file: what was read is not the file's whole content.
std::string ReadFeatureText(std::istream& file, const std::string& filePath) {
  std::string text;
  std::size_t lineStart = 0;
  char chunk[1 << 16];
  while (file) {
    file.read(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(file.gcount());
    for (std::size_t at = 0; at < got;) {
      const void* end = std::memchr(chunk + at, '\n', got - at);
      const std::size_t take = end ? static_cast<const char*>(end) - chunk + 1 - at : got - at;
      text.append(chunk + at, take);
      at += take;
      if (text.size() - lineStart - (end ? 1 : 0) > kLongestLine) {
        if (lineStart == 0) return text;
        throw InvalidPath(filePath);
      }
      if (end) lineStart = text.size();
      if (text.size() > kLargestFile) throw InvalidPath(filePath);
    }
  }
  if (file.bad()) throw InvalidPath(filePath);
  return text;
}

// Whether a loader takes the text whole: no line after the first past its
// bound, and the whole within its bound.
bool WithinFeatureFileBounds(const std::string& text) {
  if (text.size() > kLargestFile) return false;
  std::size_t lineStart = text.find('\n');
  while (lineStart != std::string::npos) {
    const std::size_t next = text.find('\n', lineStart + 1);
    const std::size_t end = next == std::string::npos ? text.size() : next;
    if (end - lineStart - 1 > kLongestLine) return false;
    lineStart = next;
  }
  return true;
}

// The bag stores the streamable features that are readable and writable,
// commands and categories aside, and writes lines for the selectors of those
// it stores under each of their settings.
bool BagWrites(GenApi::INode* node, bool* streams) {
  auto* value = dynamic_cast<GenApi::IValue*>(node);
  if (value == nullptr) return false;
  const GenApi::EInterfaceType type = node->GetPrincipalInterfaceType();
  if (type == GenApi::intfICommand || type == GenApi::intfICategory) return false;
  auto* selector = dynamic_cast<GenApi::ISelector*>(node);
  *streams = node->IsStreamable();
  const GenApi::EAccessMode mode = node->GetAccessMode();
  // A selector the store cannot set is still written with its setting.
  if (selector != nullptr && selector->IsSelector() && mode == GenApi::RO) return true;
  if (!*streams && (selector == nullptr || !selector->IsSelector())) return false;
  return mode == GenApi::RW;
}

// A library exception of the same kind as `kind`, with another text.
template <class... Kinds>
[[noreturn]] void ThrowOfKindIn(const Exception& kind, const std::string& text) {
  ((dynamic_cast<const Kinds*>(&kind) != nullptr ? throw Kinds(text) : void()), ...);
  throw InternalErrorException(text);
}

[[noreturn]] void ThrowOfKind(const Exception& kind, const std::string& text) {
  ThrowOfKindIn<AbortedException, BadAccessException, BadAllocException, InvalidAddressException,
                InvalidArgumentException, IOException, NotAvailableException, NotFoundException,
                NotImplementedException, OutOfRangeException, TimeoutException>(kind, text);
}

[[noreturn]] void RefuseFeature(const std::string& part, const std::string& name, const std::string& what,
                                const std::string& filePath) {
  throw InternalErrorException("The " + part + " of feature '" + name + "' " + what +
                               ", which a feature file cannot keep (" + filePath + ")!");
}

// A feature file keeps a name as its line up to the first tab and a value as
// the rest of the line: a text with a line end would load back cut, its next
// line taken for another feature's value (even a command's); a name with a
// tab would give another name, one that begins with the comment mark would
// not be read; and a float that is not finite is refused by the load. The
// first feature whose name or value could not come back as it is refuses
// the store, by name. This reads the features again: it names what the
// check of the file's text below would refuse.
void CheckNamesAndValuesLoadBack(GenApi::INodeMap& nodeMap, const std::string& filePath) {
  GenApi::NodeList_t nodes;
  nodeMap.GetNodes(nodes);
  for (GenApi::INode* node : nodes) {
    bool streams = false;
    if (!BagWrites(node, &streams)) continue;
    const std::string name = node->GetName().str();
    if (name.find_first_of("\r\n") != std::string::npos) RefuseFeature("name", name, "holds a line end", filePath);
    if (name.find('\t') != std::string::npos) RefuseFeature("name", name, "holds a tab", filePath);
    if (!name.empty() && name.front() == '#') RefuseFeature("name", name, "begins with a comment mark", filePath);
    auto* number = dynamic_cast<GenApi::IFloat*>(node);
    const bool isFloat = number != nullptr && node->GetPrincipalInterfaceType() == GenApi::intfIFloat;
    double v = 0;
    std::string text;
    try {
      if (!streams || node->GetAccessMode() != GenApi::RW) continue;
      if (isFloat) {
        v = number->GetValue();
      } else {
        text = dynamic_cast<GenApi::IValue*>(node)->ToString().str();
      }
    } catch (const Exception& portFailure) {
      // The port's kind, with the feature it refused named.
      ThrowOfKind(portFailure, "Node '" + name + "' could not be stored: " + portFailure.what());
    }
    const auto refuse = [&](const std::string& what) { RefuseFeature("value", name, what, filePath); };
    if (isFloat) {
      if (!std::isfinite(v)) refuse(std::string("is not a finite number (") + (std::isnan(v) ? "nan" : "inf") + ")");
    } else if (text.find_first_of("\r\n") != std::string::npos) {
      refuse("holds a line end");
    }
  }
}

// The text that goes into the file, as the load will read it: after the
// header's comment lines, exactly the bag's entries, each a line of a name
// the node map has, a tab and its value, with no carriage return anywhere
// and each float finite. A camera may change a value between the bag's
// reading and the reading above: only this sees what the file would hold.
void CheckTextLoadsBack(const std::string& text, int64_t entries, GenApi::INodeMap& nodeMap,
                        const std::string& filePath) {
  const auto refuse = [&] {
    throw InternalErrorException("A value of the features holds a line end, which a feature file cannot keep (" +
                                 filePath + ")!");
  };
  int64_t lines = 0;
  std::string previous;  // the feature of the last value line
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const std::size_t tab = line.find('\t');
    const bool valueLine = !line.empty() && line.front() != '#' && tab != std::string_view::npos;
    // Only the header has comment lines; a line that is no value line after it is part of the last value.
    if (!valueLine) {
      if (lines == 0 && !line.empty() && line.front() == '#' && line.find('\r') == std::string_view::npos) continue;
      if (!previous.empty()) RefuseFeature("value", previous, "holds a line end", filePath);
      refuse();
    }
    const std::string name(line.substr(0, tab));
    const std::string_view value = line.substr(tab + 1);
    GenApi::INode* node = nodeMap.GetNode(name.c_str());
    if (node == nullptr) {
      if (!previous.empty()) RefuseFeature("value", previous, "holds a line end", filePath);
      refuse();
    }
    if (line.find('\r') != std::string_view::npos) RefuseFeature("value", name, "holds a line end", filePath);
    if (node->GetPrincipalInterfaceType() == GenApi::intfIFloat) {
      const std::string digits(value);
      char* parsed = nullptr;
      const double v = std::strtod(digits.c_str(), &parsed);
      if (!digits.empty() && *parsed == '\0' && !std::isfinite(v))
        RefuseFeature("value", name, std::string("is not a finite number (") + (std::isnan(v) ? "nan" : "inf") + ")",
                      filePath);
    }
    previous = name;
    ++lines;
  }
  // Lines of a value that look like the features' own.
  if (lines != entries) refuse();
}

// The texts of the lines a load could not write, the first ones by name.
std::string LinesNotWritten(const GenApi::gcstring_vector& errors) {
  constexpr std::size_t kNamed = 16;
  std::string text;
  for (std::size_t i = 0; i < errors.size() && i < kNamed; ++i) text += (i ? "; " : "") + errors[i].str();
  if (errors.size() > kNamed) text += "; and " + std::to_string(errors.size() - kNamed) + " more";
  return text;
}

}  // namespace

void NodeMap::StoreToFile(const std::string& filePath) {
  BothLayers([&] {
    EnsureGenApiNodeMap();
    std::string text;
    {
      // The store moves the selectors to read what each selects: an
      // application writing under this lock never meets one moved.
      GenICam::AutoLock lock(GetLock());
      GenApi::CFeatureBag bag;
      bag.SetPortFailureEnds(IsUnansweredAccess);
      GenApi::gcstring_vector refused;
      int64_t entries = 0;
      try {
        entries = bag.StoreToBag(nodeMapRef._Ptr(), -1, nullptr, &refused);
      } catch (const Exception& portFailure) {
        // The port's kind, with the feature it refused named.
        ThrowOfKind(portFailure, refused.empty() ? std::string(portFailure.what()) : refused.front().str());
      }
      std::ostringstream stream;
      stream << bag;
      text = stream.str();
      // What the load would refuse or read otherwise is not stored as if it
      // could be loaded again. Checked before anything is written.
      CheckNamesAndValuesLoadBack(*nodeMapRef._Ptr(), filePath);
      CheckTextLoadsBack(text, entries, *nodeMapRef._Ptr(), filePath);
    }
    if (!WithinFeatureFileBounds(text))
      throw InternalErrorException("The features do not fit a feature file (" + filePath + ")!");
    // Only a regular file: a FIFO would stall the store until a reader came.
    // Written room first, so a full disk fails the store with the user's
    // earlier file whole.
    switch (platform::rewriteRegularFile(filePath, text.data(), text.size())) {
      case platform::FileWritten::Written: break;
      case platform::FileWritten::NotOpened: throw InvalidPath(filePath);
      case platform::FileWritten::NotWritten:
        throw InternalErrorException("Could not write the feature file (" + filePath + ")!");
    }
  });
}

void NodeMap::LoadFromFile(const std::string& filePath) {
  BothLayers([&] {
    EnsureGenApiNodeMap();
    // Only a regular file: a FIFO without a writer would stall the load for ever.
    const auto file = platform::openRegularFileStream(filePath);
    if (!file) throw InvalidPath(filePath);
    std::istringstream text(ReadFeatureText(*file, filePath));
    GenApi::CFeatureBag bag;
    bag.SetPortFailureEnds(IsUnansweredAccess);
    text >> bag;
    GenApi::gcstring_vector errors;
    bool written = false;
    {
      GenICam::AutoLock lock(GetLock());
      try {
        written = bag.LoadFromBag(nodeMapRef._Ptr(), true, &errors);
      } catch (const Exception& portFailure) {
        // The port refused the first line that never took: its kind, with every such line named.
        ThrowOfKind(portFailure, errors.empty() ? std::string(portFailure.what()) : LinesNotWritten(errors));
      }
    }
    if (!written) throw InternalErrorException(errors.empty() ? std::string("An error occurred!") : LinesNotWritten(errors));
  });
}

}  // namespace vision::internal
