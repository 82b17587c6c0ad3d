// The common part of every node: properties, access mode, relations, callbacks and the
// register access that register-backed nodes share.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "node_map_impl.h"

namespace genicam_standin {

namespace {

thread_local int tDepth = 0;
constexpr int kMaxDepth = 200;

std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

EAccessMode ParseAccess(const std::string& s, const std::string& node) {
  if (s == "RW") return RW;
  if (s == "RO") return RO;
  if (s == "WO") return WO;
  if (s == "NA") return NA;
  if (s == "NI") return NI;
  throw RuntimeException("Node '" + node + "': unknown access mode '" + s + "'");
}

bool CanRead(EAccessMode m) { return m == RO || m == RW || m == _UndefinedAccesMode; }
bool CanWrite(EAccessMode m) { return m == WO || m == RW || m == _UndefinedAccesMode; }

}  // namespace

// The more restrictive of two access modes.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b) {
  if (a == _UndefinedAccesMode) return b;
  if (b == _UndefinedAccesMode) return a;
  if (a == NI || b == NI) return NI;
  if (a == NA || b == NA) return NA;
  bool r = CanRead(a) && CanRead(b), w = CanWrite(a) && CanWrite(b);
  return r && w ? RW : (r ? RO : (w ? WO : NA));
}

EvaluationDepth::EvaluationDepth(const NodeImpl& node) {
  if (++tDepth > kMaxDepth) {
    --tDepth;
    throw RuntimeException("Node '" + node.Name() + "': evaluation nests too deeply (the description's references loop)");
  }
}
EvaluationDepth::~EvaluationDepth() { --tDepth; }

NodeImpl::NodeImpl(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
    : map_(map), xml_(xml), inherited_(inherited), name_(std::move(name)), kind_(xml.name()) {
  std::string ns = xml.attribute("NameSpace").value();
  nameSpace_ = ns == "Standard" ? Standard : Custom;
  std::string vis = Text("Visibility");
  if (vis == "Expert") visibility_ = Expert;
  else if (vis == "Guru") visibility_ = Guru;
  else if (vis == "Invisible") visibility_ = Invisible;
  else if (!vis.empty() && vis != "Beginner") Fail("unknown visibility '" + vis + "'");
  toolTip_ = Text("ToolTip");
  description_ = Text("Description");
  displayName_ = Text("DisplayName");
  streamable_ = Text("Streamable") == "Yes";
  deprecated_ = Text("IsDeprecated") == "Yes";
  std::string cachable = Text("Cachable");
  if (cachable == "NoCache") caching_ = NoCache;
  else if (cachable == "WriteAround") caching_ = WriteAround;
  else if (!cachable.empty() && cachable != "WriteThrough") Fail("unknown caching mode '" + cachable + "'");
  pollingTime_ = IntOf("PollingTime", -1);
  if (Has("ImposedAccessMode")) imposed_ = ParseAccess(Text("ImposedAccessMode"), name_);
  pIsImplemented_ = RefOf("pIsImplemented");
  pIsAvailable_ = RefOf("pIsAvailable");
  pIsLocked_ = RefOf("pIsLocked");
  for (auto c : xml.children("pInvalidator")) invalidators_.push_back(Ref{Trim(c.child_value()), nullptr});
  for (auto c : xml.children("pSelected")) selected_.push_back(Ref{Trim(c.child_value()), nullptr});
  for (auto c : xml.children("pFeature")) features_.push_back(Ref{Trim(c.child_value()), nullptr});
  pValue_ = RefOf("pValue");
}

NodeImpl::~NodeImpl() = default;

void NodeImpl::DestroyCallbacks() {
  for (auto* cb : callbacks_) {
    UntrackCallback(cb);
    cb->Destroy();
  }
  callbacks_.clear();
}

pugi::xml_node NodeImpl::Child(const char* name) const {
  if (auto c = xml_.child(name)) return c;
  if (inherited_) return inherited_.child(name);
  return {};
}

std::string NodeImpl::Text(const char* name) const { return Trim(Child(name).child_value()); }

void NodeImpl::Fail(const std::string& what) const { throw RuntimeException("Node '" + name_ + "': " + what); }

int64_t NodeImpl::ParseInt(const std::string& text, const char* what) const {
  const char* s = text.c_str();
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long long v = *s ? std::strtoull(s, &end, base) : 0;
  if (!*s || *end || errno == ERANGE || *s == '-' || *s == '+')
    Fail(std::string("bad integer '") + text + "' in <" + what + ">");
  if (negative) {
    if (v > 9223372036854775808ull) Fail(std::string("integer out of range in <") + what + ">");
    return static_cast<int64_t>(0 - v);
  }
  return static_cast<int64_t>(v);
}

double NodeImpl::ParseFloat(const std::string& text, const char* what) const {
  if (text == "INF" || text == "+INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end) {
    if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X' || text[2] == 'x'))
      return static_cast<double>(ParseInt(text, what));
    Fail(std::string("bad number '") + text + "' in <" + what + ">");
  }
  return v;
}

int64_t NodeImpl::IntOf(const char* name, int64_t fallback) const {
  auto c = Child(name);
  return c ? ParseInt(Trim(c.child_value()), name) : fallback;
}

double NodeImpl::FloatOf(const char* name, double fallback) const {
  auto c = Child(name);
  return c ? ParseFloat(Trim(c.child_value()), name) : fallback;
}

Ref NodeImpl::RefOf(const char* name) const { return Ref{Text(name), nullptr}; }

void NodeImpl::ResolveRef(Ref& ref) const {
  if (!ref) return;
  ref.node = map_.Find(ref.name);
  if (!ref.node) Fail("refers to '" + ref.name + "', which the description does not have");
}

void NodeImpl::Resolve() {
  for (Ref* r : {&pIsImplemented_, &pIsAvailable_, &pIsLocked_, &pValue_}) ResolveRef(*r);
  for (auto* list : {&invalidators_, &selected_, &features_}) {
    // An empty element names no node: it adds nothing to its list.
    std::erase_if(*list, [](const Ref& r) { return !r; });
    for (auto& r : *list) ResolveRef(r);
  }
  for (auto& r : selected_) r.node->AddSelecting(this);
  if (reg_) {
    for (auto& r : reg_->pAddresses) ResolveRef(r);
    for (auto& i : reg_->indexes) {
      ResolveRef(i.node);
      ResolveRef(i.pOffset);
    }
    ResolveRef(reg_->pLength);
    ResolveRef(reg_->pPort);
    if (!dynamic_cast<PortNode*>(reg_->pPort.node)) Fail("its port '" + reg_->pPort.name + "' is not a Port node");
  }
}

void NodeImpl::ValueEdges(std::vector<NodeImpl*>& edges) const {
  if (pValue_) edges.push_back(pValue_.node);
  if (reg_) {
    for (auto& r : reg_->pAddresses) edges.push_back(r.node);
    for (auto& i : reg_->indexes) {
      edges.push_back(i.node.node);
      if (i.pOffset) edges.push_back(i.pOffset.node);
    }
    if (reg_->pLength) edges.push_back(reg_->pLength.node);
  }
}

void NodeImpl::ReadEdges(std::vector<NodeImpl*>& edges) const {
  ValueEdges(edges);
  for (const Ref* r : {&pIsImplemented_, &pIsAvailable_, &pIsLocked_})
    if (*r) edges.push_back(r->node);
  if (reg_ && reg_->pPort) edges.push_back(reg_->pPort.node);
}

void NodeImpl::AddDependent(NodeImpl* n) {
  if (n != this) dependents_.push_back(n);
}

void NodeImpl::DropCache() {
  if (reg_) reg_->cacheValid = false;
}

// The index keeps the place of a dropped cache: a register written again
// fills it at the same bytes, mostly.
void NodeImpl::FillCache(const uint8_t* bytes, int64_t length, int64_t address) {
  RegisterPart& r = *reg_;
  const bool moved = r.cacheAddress != address || static_cast<int64_t>(r.cache.size()) != length;
  if (moved) map_.UnindexCache(this);
  r.cache.assign(bytes, bytes + length);
  r.cacheAddress = address;
  r.cacheValid = true;
  if (!r.isIndexed) map_.IndexCache(this);
}

gcstring NodeImpl::GetName(bool fullQualified) const {
  return fullQualified ? gcstring(map_.GetDeviceName().str() + "::" + name_) : gcstring(name_);
}

gcstring NodeImpl::GetDeviceName() const { return map_.GetDeviceName(); }

INodeMap* NodeImpl::GetNodeMap() const { return &map_; }

EYesNo NodeImpl::IsAccessModeCacheable() const {
  return (pIsAvailable_ || pIsImplemented_ || pIsLocked_) ? No : Yes;
}

void NodeImpl::InvalidateNode() {
  AutoLock lock(map_.GetLock());
  map_.Changed({this}, {});
}

void NodeImpl::GetChildren(NodeList_t& children, ELinkType linkType) const {
  AutoLock lock(map_.GetLock());
  children.clear();
  std::vector<NodeImpl*> list;
  switch (linkType) {
    case ctDependingNodes: list = map_.Depending(this); break;
    case ctParentNodes: list = dependents_; break;
    case ctInvalidatingChildren:
      ReadEdges(list);
      for (auto& r : invalidators_) list.push_back(r.node);
      break;
    default: ReadEdges(list); break;
  }
  // Each once, in the order found (an enumeration reads every one of its entries).
  UniqueNodes unique;
  for (auto* n : list) unique.Add(n);
  children.assign(unique.nodes.begin(), unique.nodes.end());
}

void NodeImpl::GetParents(NodeList_t& parents) const { GetChildren(parents, ctParentNodes); }

void NodeImpl::GetSelectedFeatures(FeatureList_t& features) const {
  features.clear();
  for (auto& r : selected_)
    if (auto* v = dynamic_cast<IValue*>(r.node)) features.push_back(v);
}

void NodeImpl::GetSelectingFeatures(FeatureList_t& features) const {
  features.clear();
  for (auto* n : selecting_)
    if (auto* v = dynamic_cast<IValue*>(n)) features.push_back(v);
}

CallbackHandleType NodeImpl::RegisterCallback(CNodeCallback* callback) {
  if (!callback) throw InvalidArgumentException("Node '" + name_ + "': null callback");
  AutoLock lock(map_.GetLock());
  callbacks_.push_back(callback);
  TrackCallback(callback, this);
  return reinterpret_cast<CallbackHandleType>(callback);
}

bool NodeImpl::DeregisterCallback(CallbackHandleType handle) {
  AutoLock lock(map_.GetLock());
  auto* cb = reinterpret_cast<CNodeCallback*>(handle);
  auto it = std::find(callbacks_.begin(), callbacks_.end(), cb);
  if (it == callbacks_.end()) return false;
  callbacks_.erase(it);
  UntrackCallback(cb);
  // A callback may deregister itself while it runs: it is destroyed once firing ends.
  if (map_.Firing()) map_.Graveyard(cb);
  else cb->Destroy();
  return true;
}

bool NodeImpl::HasCallback(const CNodeCallback* cb) const {
  return std::find(callbacks_.begin(), callbacks_.end(), cb) != callbacks_.end();
}

bool NodeImpl::Truthy(const Ref& ref) { return ref.node->Get(false).asInt() != 0; }

EAccessMode NodeImpl::GetAccessMode() const {
  auto* self = const_cast<NodeImpl*>(this);
  AutoLock lock(map_.GetLock());
  EvaluationDepth depth(*this);
  if (pIsImplemented_ && !self->Truthy(pIsImplemented_)) return NI;
  if (pIsAvailable_ && !self->Truthy(pIsAvailable_)) return NA;
  EAccessMode mode = CombineAccess(self->BaseAccess(), imposed_);
  if (pIsLocked_ && self->Truthy(pIsLocked_)) mode = CombineAccess(mode, RO);
  return mode;
}

EAccessMode NodeImpl::BaseAccess() {
  if (pValue_) return pValue_->GetAccessMode();
  if (reg_) return CombineAccess(reg_->accessMode, Port().GetAccessMode());
  return RW;
}

void NodeImpl::CheckReadable() const {
  EAccessMode m = GetAccessMode();
  if (!CanRead(m)) throw AccessException("Node '" + name_ + "' is not readable (access mode " + AccessModeName(m) + ")");
}

void NodeImpl::CheckWritable() const {
  EAccessMode m = GetAccessMode();
  if (!CanWrite(m)) throw AccessException("Node '" + name_ + "' is not writable (access mode " + AccessModeName(m) + ")");
}

void NodeImpl::WriteChecked(Number value, bool verify) {
  WriteScope scope(map_);
  CheckWritable();
  Set(value, verify);
  scope.Done();
}

Number NodeImpl::ReadChecked(bool ignoreCache) {
  AutoLock lock(map_.GetLock());
  CheckReadable();
  return Get(ignoreCache);
}

Number NodeImpl::Locked(Number (NodeImpl::*hook)()) {
  AutoLock lock(map_.GetLock());
  return (this->*hook)();
}

Number NodeImpl::Get(bool) { throw LogicalErrorException("Node '" + name_ + "' has no numeric value"); }
void NodeImpl::Set(Number, bool) { throw LogicalErrorException("Node '" + name_ + "' has no numeric value"); }
Number NodeImpl::Min() { throw LogicalErrorException("Node '" + name_ + "' has no minimum"); }
Number NodeImpl::Max() { throw LogicalErrorException("Node '" + name_ + "' has no maximum"); }
Number NodeImpl::Inc() { return Number::Int(1); }
bool NodeImpl::Holds(const Number& v) {
  if (!v.isFloat) return true;
  return std::isfinite(v.f) && (IsFloatValued() || FitsInt64(std::round(v.f)));
}

// ---- registers ----

void NodeImpl::ParseRegister() {
  reg_ = std::make_unique<RegisterPart>();
  auto& r = *reg_;
  // A StructEntry takes its register from its StructReg; its own elements come first.
  for (auto src : {xml_, inherited_}) {
    if (!src) continue;
    bool found = false;
    for (auto c : src.children()) {
      std::string n = c.name();
      if (n == "Address") r.addresses.push_back(ParseInt(Trim(c.child_value()), "Address")), found = true;
      else if (n == "pAddress") r.pAddresses.push_back(Ref{Trim(c.child_value()), nullptr}), found = true;
      else if (n == "pIndex") {
        RegisterPart::Index idx;
        idx.node.name = Trim(c.child_value());
        if (auto a = c.attribute("Offset")) {
          idx.offset = ParseInt(Trim(a.value()), "pIndex Offset");
          idx.hasOffset = true;
        }
        if (auto a = c.attribute("pOffset")) idx.pOffset.name = Trim(a.value());
        r.indexes.push_back(idx);
        found = true;
      }
    }
    if (found) break;
  }
  r.length = IntOf("Length", 4);
  r.pLength = RefOf("pLength");
  r.pPort = RefOf("pPort");
  if (!r.pPort) Fail("names no port (pPort)");
  std::string e = Text("Endianess");
  if (e == "BigEndian") r.endian = BigEndian;
  else if (!e.empty() && e != "LittleEndian") Fail("unknown endianess '" + e + "'");
  if (Has("AccessMode")) r.accessMode = ParseAccess(Text("AccessMode"), name_);
  if (!r.pLength && (r.length < 0 || r.length > (1 << 24))) Fail("register length out of range");
}

int64_t NodeImpl::Address() {
  EvaluationDepth depth(*this);
  uint64_t a = 0;
  for (auto v : reg_->addresses) a += static_cast<uint64_t>(v);
  for (auto& r : reg_->pAddresses) a += static_cast<uint64_t>(r->Get(false).asInt());
  for (auto& i : reg_->indexes) {
    int64_t offset = i.pOffset ? i.pOffset->Get(false).asInt() : i.hasOffset ? i.offset : Length();
    a += static_cast<uint64_t>(i.node->Get(false).asInt()) * static_cast<uint64_t>(offset);
  }
  return static_cast<int64_t>(a);
}

int64_t NodeImpl::Length() {
  int64_t len = reg_->pLength ? reg_->pLength->Get(false).asInt() : reg_->length;
  if (len < 0 || len > (1 << 24)) Fail("register length " + std::to_string(len) + " out of range");
  return len;
}

PortNode& NodeImpl::Port() { return *static_cast<PortNode*>(reg_->pPort.node); }

void NodeImpl::ReadRegister(uint8_t* buffer, int64_t length, bool ignoreCache) {
  int64_t address = Address();
  auto& r = *reg_;
  if (!ignoreCache && caching_ != NoCache && r.cacheValid && r.cacheAddress == address &&
      static_cast<int64_t>(r.cache.size()) == length) {
    std::memcpy(buffer, r.cache.data(), static_cast<size_t>(length));
    return;
  }
  Port().Read(buffer, address, length);
  if (caching_ != NoCache) FillCache(buffer, length, address);
}

void NodeImpl::WriteRegister(const uint8_t* buffer, int64_t length) {
  int64_t address = Address();
  DropCache();
  Port().Write(buffer, address, length);
  map_.RegisterWritten(this, Port(), address, length);
  if (caching_ == WriteThrough) FillCache(buffer, length, address);
  map_.NoteWritten(this);
}

uint64_t NodeImpl::ReadRaw(bool ignoreCache) {
  int64_t len = Length();
  if (len < 1 || len > 8) Fail("an integer register needs a length of 1 to 8 bytes");
  uint8_t b[8] = {};
  ReadRegister(b, len, ignoreCache);
  uint64_t v = 0;
  for (int64_t i = 0; i < len; ++i) {
    int64_t k = reg_->endian == LittleEndian ? len - 1 - i : i;
    v = (v << 8) | b[k];
  }
  return v;
}

void NodeImpl::WriteRaw(uint64_t raw) {
  int64_t len = Length();
  if (len < 1 || len > 8) Fail("an integer register needs a length of 1 to 8 bytes");
  uint8_t b[8] = {};
  for (int64_t i = 0; i < len; ++i) {
    int64_t k = reg_->endian == LittleEndian ? i : len - 1 - i;
    b[k] = static_cast<uint8_t>(raw >> (8 * i));
  }
  WriteRegister(b, len);
}

// ---- port ----

PortNode::PortNode(NodeMapImpl& map, pugi::xml_node xml, std::string name)
    : NodeImpl(map, xml, {}, std::move(name)) {
  // The IDs are hex digits, as GenICam writes them.
  const auto hexId = [&](const char* element, bool& has, uint64_t& id) {
    if (!Has(element)) return;
    const std::string text = Trim(Text(element).c_str());
    char* end = nullptr;
    errno = 0;
    id = std::strtoull(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || errno == ERANGE) Fail(std::string("its ") + element + " '" + text + "' is not hex");
    has = true;
  };
  if (Has("ChunkID")) {
    std::string text = Trim(Text("ChunkID").c_str());
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    const bool hex = !text.empty() && text.size() <= 32 &&
                     std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!hex) Fail("its ChunkID '" + text + "' is not hex of at most 32 digits");
    chunkKey_.assign(32 - text.size(), '0');
    for (const unsigned char c : text) chunkKey_ += static_cast<char>(std::toupper(c));
  }
  hexId("EventID", hasEventId_, eventId_);
}

EAccessMode PortNode::BaseAccess() { return port_ ? port_->GetAccessMode() : NA; }

void PortNode::Read(void* buffer, int64_t address, int64_t length) {
  if (!port_) throw AccessException("Port '" + name_ + "' is not connected");
  port_->Read(buffer, address, length);
}

void PortNode::Write(const void* buffer, int64_t address, int64_t length) {
  if (!port_) throw AccessException("Port '" + name_ + "' is not connected");
  port_->Write(buffer, address, length);
}

}  // namespace genicam_standin
