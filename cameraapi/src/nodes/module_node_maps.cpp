// A module's node maps and where their XML descriptions come from.

#include <cctype>
#include <map>
#include <stdexcept>

#include "exceptions.h"
#include "moduletree/module.h"
#include "moduletree/port.h"
#include "moduletree/system.h"
#include "nodes/node_map.h"
#include "nodes/xml_description.h"
#include "platform/regular_file.h"
#include "producer/gentl_proxy.h"

namespace vision::internal {

namespace {

// A camera's description is some hundred KB; a debug override past this is no description.
constexpr std::uintmax_t kLargestDescriptionFile = std::uintmax_t{4} << 20;

}  // namespace

std::vector<std::string> SplitString(const std::string& text, char c) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(c, start);
    if (at == std::string::npos) break;
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string URLSchemeToString(std::int32_t scheme) {
  switch (scheme) {
    case 0: return "Local";
    case 1: return "HTTP";
    case 2: return "File";
    default: return scheme >= 1000 ? "Custom" : "";
  }
}

std::optional<std::int32_t> ParsePortURLScheme(const std::string& url) {
  const auto pieces = SplitString(url, ':');
  if (pieces.size() < 2) return std::nullopt;
  std::string scheme = pieces.front();
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "local") return 0;
  if (scheme == "http") return 1;
  if (scheme == "file") return 2;
  return std::nullopt;
}

std::optional<std::string> ParsePortURLFileName(const std::string& url) {
  const auto pieces = SplitString(url, ';');
  if (pieces.size() != 3) return std::nullopt;
  std::string name = pieces[0];
  const auto colon = name.find(':');
  if (colon != std::string::npos) name.erase(0, colon + 1);
  name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
  return name;
}

namespace {

std::optional<std::uint64_t> Hexadecimal(const std::string& text) {
  try {
    return std::stoull(text, nullptr, 16);
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint64_t> ParsePortURLFileRegisterAddress(const std::string& url) {
  const auto pieces = SplitString(url, ';');
  if (pieces.size() != 3) return std::nullopt;
  return Hexadecimal(pieces[1]);
}

std::optional<std::uint64_t> ParsePortURLFileSize(const std::string& url) {
  const auto pieces = SplitString(url, ';');
  if (pieces.size() != 3) return std::nullopt;
  return Hexadecimal(SplitString(pieces[2], '?').front());
}

namespace {

// The producer's value, or the fallback parser's when the producer cannot answer.
template <class Query, class Parse>
auto ValueOrParsed(Query&& query, Parse&& parse, const std::string& what, const std::string& url) {
  try {
    return query();
  } catch (const Exception&) {
    if (auto parsed = parse(url)) return *parsed;
    throw InternalErrorException("Could not parse the " + what + " (Port-URL: " + url + ")!");
  }
}

}  // namespace

XMLDescription RetrieveXMLDescription(PortURL& url) {
  const std::string text = url.GetURL();
  const std::int32_t scheme =
      ValueOrParsed([&] { return url.GetScheme(); }, ParsePortURLScheme, "port URL scheme", text);
  if (scheme != 0)
    throw InternalErrorException("The scheme type " + std::to_string(scheme) + " (" + URLSchemeToString(scheme) +
                                 ") is not supported yet (Port-URL: " + text + ")!");
  const std::uint64_t address = ValueOrParsed([&] { return url.GetFileRegisterAddress(); },
                                              ParsePortURLFileRegisterAddress, "file register address", text);
  const std::uint64_t size = ValueOrParsed([&] { return url.GetFileSize(); }, ParsePortURLFileSize, "file size", text);
  const std::string fileName =
      ValueOrParsed([&] { return url.GetFileName(); }, ParsePortURLFileName, "file name", text);
  // The size is the camera's word: a description is read whole into memory, so it is
  // bounded as a zipped one may unpack to, before anything is allocated for it.
  constexpr std::uint64_t bound = GenApi::CNodeMapFactory::MaxUnzippedSize;
  if (size > bound)
    throw InternalErrorException("The file size " + std::to_string(size) + " is larger than " +
                                 std::to_string(bound) + " bytes (Port-URL: " + text + ")!");
  XMLDescription description;
  description.data = url.GetParentPort()->Read(address, static_cast<size_t>(size));
  description.isZipped = fileName.find(".zip") != std::string::npos;
  return description;
}

std::vector<std::shared_ptr<NodeMap>> Module::GetNodeMaps() {
  try {
    CallOnce(nodeMapsOnce, [this] { CreateNodeMaps(); });
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw InternalErrorException(e.what());
  }
  return nodeMaps;
}

std::string Module::GetProducerDirectory() {
  std::shared_ptr<Module> top;
  for (auto parent = GetParentModule(); parent; parent = parent->GetParentModule()) top = parent;
  auto* system = dynamic_cast<System*>(top ? top.get() : this);
  if (system == nullptr) throw InternalErrorException("The module tree has no system module!");
  std::string path = system->GetCTIFullPath();
  const std::string name = system->GetCTIFileName();
  const auto at = name.empty() ? std::string::npos : path.find(name);
  if (at != std::string::npos) path.erase(at, name.size());
  return path;
}

void Module::CreateNodeMaps() {
  const std::map<std::string, std::string> overrides = {{"TLPort", "tl_system_dbg.xml"},
                                                        {"InterfacePort", "tl_interface_dbg.xml"},
                                                        {"DevicePort", "tl_device_dbg.xml"},
                                                        {"StreamPort", "tl_datastream_dbg.xml"},
                                                        {"Device", "tl_remotedevice_dbg.xml"}};
  std::vector<std::shared_ptr<NodeMap>> created;
  const std::string portName = port->GetName();
  const auto row = overrides.find(portName);
  if (row != overrides.end()) {
    const std::string path = GetProducerDirectory() + row->second;
    try {
      // Only a regular file of a description's size is an override: GenApi's
      // reading would stall on a FIFO and run out of memory on a device.
      const auto size = platform::regularFileSize(path);
      if (!size || *size > kLargestDescriptionFile) throw InternalErrorException("File " + path + " does not exist!");
      XMLDescription description;
      description.filePath = path;
      created.push_back(std::make_shared<NodeMap>(port, description));
    } catch (const Exception&) {
      // No override: the port's own descriptions stand alone.
    }
  }
  // A GenTL 1.0 producer cannot list URLs: its modules have only the override.
  std::vector<std::shared_ptr<PortURL>> urls;
  if (port->GetProxy()->GetHasPortURLs()) urls = port->GetURLs();
  for (const auto& url : urls) {
    try {
      created.push_back(std::make_shared<NodeMap>(port, RetrieveXMLDescription(*url)));
    } catch (const Exception&) {
      // This URL gives no node map; the next may.
    }
  }
  nodeMaps = std::move(created);
}

}  // namespace vision::internal
