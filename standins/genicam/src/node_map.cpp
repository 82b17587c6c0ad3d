// The node map: building nodes from a description, the node-map lock, change tracking,
// callbacks, polling; the factory and the node-map reference.
#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_set>

#include <zip.h>

#include "node_map_impl.h"
#include "platform/regular_file.h"
#include "zip_member.h"

namespace GenApi_3_2_TAVREN {
IBase::~IBase() = default;
INodeMap::~INodeMap() = default;
CNodeCallback::~CNodeCallback() = default;

bool Deregister(CallbackHandleType handle) {
  genicam_standin::NodeImpl* owner = genicam_standin::CallbackOwner(handle);
  return owner && owner->DeregisterCallback(handle);
}
}  // namespace GenApi_3_2_TAVREN

namespace genicam_standin {

void AttachEntry(NodeImpl* enumeration, NodeImpl* entry);

namespace {
std::mutex gCallbacksMutex;
std::unordered_map<const CNodeCallback*, NodeImpl*>& Callbacks() {
  static auto* callbacks = new std::unordered_map<const CNodeCallback*, NodeImpl*>();  // outlives every node map
  return *callbacks;
}
}  // namespace

void TrackCallback(CNodeCallback* cb, NodeImpl* owner) {
  std::lock_guard<std::mutex> guard(gCallbacksMutex);
  Callbacks()[cb] = owner;
}

void UntrackCallback(CNodeCallback* cb) {
  std::lock_guard<std::mutex> guard(gCallbacksMutex);
  Callbacks().erase(cb);
}

NodeImpl* CallbackOwner(CallbackHandleType handle) {
  std::lock_guard<std::mutex> guard(gCallbacksMutex);
  auto it = Callbacks().find(reinterpret_cast<const CNodeCallback*>(handle));
  return it == Callbacks().end() ? nullptr : it->second;
}

namespace {
bool IsNodeKind(const std::string& kind) {
  static const char* const kinds[] = {"Integer", "IntReg", "MaskedIntReg", "StructEntry", "IntSwissKnife",
                                      "IntConverter", "Float", "FloatReg", "SwissKnife", "Converter", "Boolean",
                                      "Command", "String", "StringReg", "Register", "Enumeration", "EnumEntry",
                                      "Category", "Port"};
  for (const char* k : kinds)
    if (kind == k) return true;
  return false;
}
}  // namespace

NodeMapImpl::NodeMapImpl(const pugi::xml_document& doc, std::string deviceName) : deviceName_(std::move(deviceName)) {
  auto root = doc.child("RegisterDescription");
  if (!root) throw RuntimeException("The description has no RegisterDescription element");
  try {
    byName_.reserve(CountElements(root));
    AddNodes(root);
    for (auto& n : nodes_) n->Resolve();
    // What a node reads, and the nodes its pInvalidator names, change it. The
    // list holds each node once, so that a node read by many (a port) is not
    // searched for each of them.
    for (auto& n : nodes_) {
      NodeList_t invalidating;
      n->GetChildren(invalidating, ctInvalidatingChildren);
      for (auto* e : invalidating) dynamic_cast<NodeImpl*>(e)->AddDependent(n.get());
      for (auto& r : n->Features()) r.node->MarkFeature();
      if (n->GetPollingTime() > 0) polled_.push_back(n.get());
      if (auto* port = dynamic_cast<PortNode*>(n.get())) {
        if (port->HasChunkID()) chunkPorts_.push_back(port);
        if (port->HasEventID()) eventPorts_[port->EventID()].push_back(port);
      }
    }
    if (auto* rootCategory = Find("Root")) rootCategory->MarkFeature();
    CheckValueLoops();
  } catch (...) {
    for (auto& n : nodes_) n->DestroyCallbacks();
    throw;
  }
}

NodeMapImpl::~NodeMapImpl() {
  for (auto& n : nodes_) n->DestroyCallbacks();
  for (auto* cb : graveyard_) cb->Destroy();
}

void NodeMapImpl::Add(std::unique_ptr<NodeImpl> node) {
  if (!byName_.emplace(node->Name(), node.get()).second)
    throw RuntimeException("Node '" + node->Name() + "' is defined twice");
  node->SetOrder(nodes_.size());
  nodes_.push_back(std::move(node));
}

// At least as many as the nodes the elements give, so that the name index
// is not grown again and again over a large description.
size_t NodeMapImpl::CountElements(pugi::xml_node parent) {
  size_t count = 0;
  for (auto x : parent.children()) {
    if (x.type() != pugi::node_element) continue;
    const std::string_view kind = x.name();
    if (kind == "Group" || kind == "StructReg" || kind == "Enumeration") count += CountElements(x);
    ++count;
  }
  return count;
}

void NodeMapImpl::AddNodes(pugi::xml_node parent) {
  for (auto x : parent.children()) {
    if (x.type() != pugi::node_element) continue;
    std::string kind = x.name();
    if (kind == "Group") {
      AddNodes(x);
      continue;
    }
    if (kind == "StructReg") {
      for (auto e : x.children("StructEntry")) {
        std::string name = e.attribute("Name").value();
        if (name.empty()) throw RuntimeException("A StructEntry element has no Name");
        Add(CreateNode(*this, e, x, name));
      }
      continue;
    }
    std::string name = x.attribute("Name").value();
    if (name.empty()) {
      if (!IsNodeKind(kind)) continue;
      throw RuntimeException("A " + kind + " element has no Name");
    }
    auto node = CreateNode(*this, x, {}, name);
    if (!node) continue;
    NodeImpl* raw = node.get();
    Add(std::move(node));
    if (kind == "Enumeration") {
      for (auto e : x.children("EnumEntry")) {
        std::string entry = e.attribute("Name").value();
        if (entry.empty()) throw RuntimeException("Node '" + name + "': an EnumEntry has no Name");
        auto en = CreateNode(*this, e, {}, EnumEntryNodeName(name, entry));
        NodeImpl* entryRaw = en.get();
        Add(std::move(en));
        AttachEntry(raw, entryRaw);
      }
    }
  }
}

// A value that depends on itself would never finish evaluating: refused at load.
void NodeMapImpl::CheckValueLoops() const {
  std::vector<uint8_t> state(nodes_.size(), 0);  // by the node's place: 1 on the path, 2 done
  for (auto& start : nodes_) {
    if (state[start->Order()]) continue;
    std::vector<std::pair<const NodeImpl*, std::vector<NodeImpl*>>> stack;
    auto push = [&](const NodeImpl* n) {
      std::vector<NodeImpl*> edges;
      n->ValueEdges(edges);
      state[n->Order()] = 1;
      stack.emplace_back(n, std::move(edges));
    };
    push(start.get());
    while (!stack.empty()) {
      auto& [node, edges] = stack.back();
      if (edges.empty()) {
        state[node->Order()] = 2;
        stack.pop_back();
        continue;
      }
      NodeImpl* next = edges.back();
      edges.pop_back();
      int s = state[next->Order()];
      if (s == 1) throw RuntimeException("Node '" + next->Name() + "': its value depends on itself (the references loop)");
      if (s == 0) push(next);
    }
  }
}

NodeImpl* NodeMapImpl::Find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

void NodeMapImpl::GetNodes(NodeList_t& nodes) const {
  nodes.clear();
  for (auto& n : nodes_) nodes.push_back(n.get());
}

INode* NodeMapImpl::GetNode(const gcstring& name) const { return Find(name.str()); }

bool NodeMapImpl::Connect(IPort* port, const gcstring& portName) const {
  AutoLock lock(lock_);
  auto* node = dynamic_cast<PortNode*>(Find(portName.str()));
  if (!node) return false;
  node->Attach(port);
  for (auto& n : nodes_) n->DropCache();
  return true;
}

bool NodeMapImpl::Connect(IPort* port) const {
  for (auto& n : nodes_)
    if (dynamic_cast<PortNode*>(n.get())) return Connect(port, n->Name());
  return false;
}

std::vector<NodeImpl*> NodeMapImpl::Depending(const NodeImpl* node) const {
  std::vector<NodeImpl*> out;
  std::unordered_set<const NodeImpl*> seen{node};
  std::vector<const NodeImpl*> todo{node};
  while (!todo.empty()) {
    const NodeImpl* n = todo.back();
    todo.pop_back();
    for (auto* d : n->Dependents())
      if (seen.insert(d).second) {
        out.push_back(d);
        todo.push_back(d);
      }
  }
  return out;
}

bool UniqueNodes::Add(NodeImpl* node) {
  constexpr size_t kFew = 32;
  if (nodes.size() < kFew) {
    if (std::find(nodes.begin(), nodes.end(), node) != nodes.end()) return false;
  } else {
    if (seen_.empty()) seen_.insert(nodes.begin(), nodes.end());
    if (!seen_.insert(node).second) return false;
  }
  nodes.push_back(node);
  return true;
}

std::vector<NodeImpl*> NodeMapImpl::Reach(const std::vector<NodeImpl*>& from) const {
  UniqueNodes out;
  for (auto* n : from) out.Add(n);
  for (size_t next = 0; next < out.nodes.size(); ++next)
    for (auto* d : out.nodes[next]->Dependents()) out.Add(d);
  return std::move(out.nodes);
}

const std::vector<PortNode*>& NodeMapImpl::EventPorts(uint64_t eventId) const {
  static const std::vector<PortNode*> none;
  const auto found = eventPorts_.find(eventId);
  return found == eventPorts_.end() ? none : found->second;
}

void NodeMapImpl::IndexCache(NodeImpl* node) {
  RegisterPart& r = *node->Register();
  if (!r.cache.empty()) caches_[r.pPort.node].Add(node);
}

void NodeMapImpl::UnindexCache(NodeImpl* node) {
  RegisterPart& r = *node->Register();
  if (r.isIndexed) caches_[r.pPort.node].Remove(node);
}

namespace {

// Whether [a, a + aLength) and [b, b + bLength) share a byte, without overflow.
bool Overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
  if (aLength <= 0 || bLength <= 0) return false;
  if (a <= b) return static_cast<uint64_t>(b) - static_cast<uint64_t>(a) < static_cast<uint64_t>(aLength);
  return static_cast<uint64_t>(a) - static_cast<uint64_t>(b) < static_cast<uint64_t>(bLength);
}

// a + b for b >= 0, held at the largest value.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

// a - b for b >= 0, held at the smallest value.
int64_t SaturatedSub(int64_t a, int64_t b) {
  return a < std::numeric_limits<int64_t>::min() + b ? std::numeric_limits<int64_t>::min() : a - b;
}

}  // namespace

CacheIndex::Sized& CacheIndex::Of(int64_t length) {
  for (auto& sized : sizes_)
    if (sized.length == length) return sized;
  Sized& sized = sizes_.emplace_back();
  sized.length = length;
  constexpr int kSmallestPage = 6;
  sized.shift = std::max(kSmallestPage, static_cast<int>(std::bit_width(static_cast<uint64_t>(length - 1))));
  return sized;
}

void CacheIndex::Add(NodeImpl* node) {
  RegisterPart& r = *node->Register();
  Sized& sized = Of(static_cast<int64_t>(r.cache.size()));
  r.indexedPage = r.cacheAddress >> sized.shift;
  auto& page = sized.pages[r.indexedPage];
  r.indexedSlot = page.size();
  page.push_back({r.cacheAddress, node});
  r.isIndexed = true;
}

void CacheIndex::Remove(NodeImpl* node) {
  RegisterPart& r = *node->Register();
  Sized& sized = Of(static_cast<int64_t>(r.cache.size()));
  auto it = sized.pages.find(r.indexedPage);
  auto& page = it->second;
  page[r.indexedSlot] = page.back();
  page[r.indexedSlot].node->Register()->indexedSlot = r.indexedSlot;
  page.pop_back();
  r.isIndexed = false;
}

void CacheIndex::Over(int64_t address, int64_t length, const NodeImpl* writer, std::vector<NodeImpl*>& found) const {
  if (length <= 0) return;
  for (const Sized& sized : sizes_) {
    // A cache of this length over the written bytes starts past address - length.
    const int64_t first = SaturatedSub(address, sized.length - 1) >> sized.shift;
    const int64_t last = SaturatedAdd(address, length - 1) >> sized.shift;
    const auto take = [&](const std::vector<Placed>& page) {
      for (const Placed& p : page)
        if (p.node != writer && Overlap(p.address, sized.length, address, length) && p.node->Register()->cacheValid)
          found.push_back(p.node);
    };
    // A write wider than the pages in use looks at each of them instead.
    if (static_cast<uint64_t>(last) - static_cast<uint64_t>(first) >= sized.pages.size()) {
      for (const auto& [key, page] : sized.pages) take(page);
      continue;
    }
    for (int64_t key = first;; ++key) {
      if (auto it = sized.pages.find(key); it != sized.pages.end()) take(it->second);
      if (key == last) break;
    }
  }
}

void NodeMapImpl::BeginWrite() { ++writeDepth_; }

void NodeMapImpl::EndWrite(bool completed) {
  if (--writeDepth_ > 0) return;
  std::vector<NodeImpl*> written;
  written.swap(written_);
  if (completed) {
    // What the write put into its register caches stays; what depends on it goes.
    std::vector<NodeImpl*> keep;
    for (auto* n : written)
      if (n->GetCachingMode() == WriteThrough) keep.push_back(n);
    Changed(written, keep);
  } else {
    for (auto* n : Reach(written)) n->DropCache();
  }
}

void NodeMapImpl::NoteWritten(NodeImpl* node) {
  if (writeDepth_ == 0) {
    Changed({node}, {});
    return;
  }
  if (std::find(written_.begin(), written_.end(), node) == written_.end()) written_.push_back(node);
}

void NodeMapImpl::RegisterWritten(NodeImpl* writer, PortNode& port, int64_t address, int64_t length) {
  // Another register over the same bytes no longer holds what the device has.
  auto onPort = caches_.find(&port);
  if (onPort == caches_.end()) return;
  std::vector<NodeImpl*> stale;
  onPort->second.Over(address, length, writer, stale);
  for (auto* n : stale) n->DropCache();
}

void NodeMapImpl::Changed(const std::vector<NodeImpl*>& changed, const std::vector<NodeImpl*>& keepCache) {
  std::vector<NodeImpl*> all = Reach(changed);
  std::unordered_set<const NodeImpl*> keep;
  if (keepCache.size() > 1) keep.insert(keepCache.begin(), keepCache.end());
  const auto kept = [&](const NodeImpl* n) {
    return keepCache.size() == 1 ? keepCache.front() == n : keep.count(n) != 0;
  };
  for (auto* n : all)
    if (!kept(n)) n->DropCache();
  // Fire in the description's order; each node once.
  std::sort(all.begin(), all.end(), [](const NodeImpl* a, const NodeImpl* b) { return a->Order() < b->Order(); });
  ++firing_;
  try {
    for (auto* n : all) {
      if (n->Callbacks().empty()) continue;
      std::vector<CNodeCallback*> snapshot = n->Callbacks();
      for (auto* cb : snapshot)
        if (n->HasCallback(cb)) (*cb)(cbPostInsideLock);
    }
  } catch (...) {
    if (--firing_ == 0) {
      for (auto* cb : graveyard_) cb->Destroy();
      graveyard_.clear();
    }
    throw;
  }
  if (--firing_ == 0) {
    for (auto* cb : graveyard_) cb->Destroy();
    graveyard_.clear();
  }
}

void NodeMapImpl::Graveyard(CNodeCallback* cb) { graveyard_.push_back(cb); }

void NodeMapImpl::InvalidateNodes() const {
  auto* self = const_cast<NodeMapImpl*>(this);
  AutoLock lock(lock_);
  std::vector<NodeImpl*> all;
  for (auto& n : nodes_) all.push_back(n.get());
  self->Changed(all, {});
}

void NodeMapImpl::Poll(int64_t elapsedMilliseconds) {
  AutoLock lock(lock_);
  if (elapsedMilliseconds <= 0) return;
  std::vector<NodeImpl*> due;
  for (auto* n : polled_) {
    int64_t period = n->GetPollingTime();
    int64_t& elapsed = n->PollElapsed();
    elapsed = elapsed > INT64_MAX - elapsedMilliseconds ? INT64_MAX : elapsed + elapsedMilliseconds;
    if (elapsed >= period) {
      elapsed = 0;
      due.push_back(n);
    }
  }
  if (!due.empty()) Changed(due, {});
}

// ---- descriptions ----

namespace {

// Only a regular file, of no more than a description unpacks to: a FIFO or a
// device in its place would stall the reader or take all memory.
std::string ReadFile(const std::string& path) {
  std::string text;
  switch (platform::readRegularFile(path, GenApi_3_2_TAVREN::CNodeMapFactory::MaxUnzippedSize, &text)) {
    case platform::FileRead::Read: return text;
    case platform::FileRead::Missing: throw RuntimeException("Cannot open the description file '" + path + "'");
    case platform::FileRead::Unreadable: break;
  }
  throw RuntimeException("Cannot read the description file '" + path + "'");
}

// The description inside zipped bytes: the first .xml member (else the first member),
// read up to the size cap whatever the member's header claims.
std::string Unzip(const void* data, size_t size, uint64_t cap) {
  if (!data || size == 0) throw RuntimeException("The zipped description is empty");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) throw RuntimeException("The zipped description cannot be read");
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw RuntimeException("The zipped description is damaged: " + why);
  }
  zip_error_fini(&error);
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count <= 0) throw RuntimeException("The zipped description holds no file");
  zip_uint64_t pick = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    std::string n = name ? name : "";
    if (n.size() > 4) {
      std::string ext = n.substr(n.size() - 4);
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (ext == ".xml") {
        pick = static_cast<zip_uint64_t>(i);
        break;
      }
    }
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), pick, 0));
  if (!file) throw RuntimeException(std::string("The zipped description cannot be opened: ") + zip_strerror(archive.get()));
  std::string text;
  switch (ReadBoundedMember(file.get(), cap, text)) {
    case MemberRead::Damaged:
      throw RuntimeException("The zipped description is damaged: " + std::string(zip_file_strerror(file.get())));
    case MemberRead::TooLarge:
      throw RuntimeException("The zipped description unpacks to more than " + std::to_string(cap) + " bytes");
    case MemberRead::Read: break;
  }
  return text;
}

}  // namespace
}  // namespace genicam_standin

namespace GenApi_3_2_TAVREN {

using genicam_standin::NodeMapImpl;
using GenICam_3_2_TAVREN::RuntimeException;

struct CNodeMapFactory::Impl {
  std::string text;
  bool parsed = false;
  pugi::xml_document doc;
};

CNodeMapFactory::CNodeMapFactory(EContentType type, const gcstring& fileName, ECacheUsage, bool)
    : impl_(std::make_unique<Impl>()) {
  std::string bytes = genicam_standin::ReadFile(fileName.str());
  impl_->text = type == ContentType_ZippedXml ? genicam_standin::Unzip(bytes.data(), bytes.size(), MaxUnzippedSize)
                                              : std::move(bytes);
}

CNodeMapFactory::CNodeMapFactory(EContentType type, const void* data, size_t size, ECacheUsage, bool)
    : impl_(std::make_unique<Impl>()) {
  if (type == ContentType_ZippedXml) impl_->text = genicam_standin::Unzip(data, size, MaxUnzippedSize);
  else if (data) impl_->text.assign(static_cast<const char*>(data), size);
}

CNodeMapFactory::~CNodeMapFactory() = default;

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& deviceName, bool) {
  if (!impl_->parsed) {
    auto result = impl_->doc.load_buffer(impl_->text.data(), impl_->text.size(), pugi::parse_default,
                                         pugi::encoding_utf8);
    if (!result)
      throw RuntimeException(std::string("The description is not well-formed XML: ") + result.description() +
                             " at offset " + std::to_string(result.offset));
    impl_->parsed = true;
  }
  return new NodeMapImpl(impl_->doc, deviceName.str());
}

CNodeMapRef::CNodeMapRef(const gcstring& deviceName) : deviceName_(deviceName) {}
CNodeMapRef::~CNodeMapRef() = default;

void CNodeMapRef::_Attach(INodeMap* map) {
  if (map_) {
    delete map;
    throw RuntimeException("Node map already created");
  }
  map_.reset(map);
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& fileName) {
  if (map_) throw RuntimeException("Node map already created");
  CNodeMapFactory factory(ContentType_Xml, fileName);
  _Attach(factory.CreateNodeMap(deviceName_));
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& xml) {
  if (map_) throw RuntimeException("Node map already created");
  CNodeMapFactory factory(ContentType_Xml, xml.c_str(), xml.size());
  _Attach(factory.CreateNodeMap(deviceName_));
}

void CNodeMapRef::_LoadXMLFromZIPData(const void* data, size_t size) {
  if (map_) throw RuntimeException("Node map already created");
  CNodeMapFactory factory(ContentType_ZippedXml, data, size);
  _Attach(factory.CreateNodeMap(deviceName_));
}

void CNodeMapRef::_Destroy() { map_.reset(); }

INodeMap* CNodeMapRef::operator->() const {
  if (!map_) throw GenICam_3_2_TAVREN::LogicalErrorException("NULL pointer dereferenced");
  return map_.get();
}

}  // namespace GenApi_3_2_TAVREN
