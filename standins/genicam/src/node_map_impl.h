// Internal node classes and the node map of the GenApi stand-in.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/GenApi.h"
#include "formula.h"

namespace genicam_standin {

using namespace GenApi_3_2_TAVREN;
using GenICam_3_2_TAVREN::AccessException;
using GenICam_3_2_TAVREN::InvalidArgumentException;
using GenICam_3_2_TAVREN::LogicalErrorException;
using GenICam_3_2_TAVREN::OutOfRangeException;
using GenICam_3_2_TAVREN::RuntimeException;

class NodeMapImpl;
class NodeImpl;
class PortNode;

// A reference by name to another node, resolved once every node of the description exists.
struct Ref {
  std::string name;
  NodeImpl* node = nullptr;
  explicit operator bool() const { return !name.empty(); }
  NodeImpl* operator->() const { return node; }
};

// Register access shared by every register-backed node.
struct RegisterPart {
  std::vector<int64_t> addresses;
  std::vector<Ref> pAddresses;
  // The address steps by the index times Offset or pOffset; without either, by
  // the register's length, so that the index picks one register of an array.
  struct Index {
    Ref node;
    bool hasOffset = false;
    int64_t offset = 0;
    Ref pOffset;
  };
  std::vector<Index> indexes;
  int64_t length = 4;
  Ref pLength;
  Ref pPort;
  EEndianess endian = LittleEndian;
  EAccessMode accessMode = RO;
  std::vector<uint8_t> cache;
  int64_t cacheAddress = 0;
  bool cacheValid = false;
  // Where the port's index of caches holds this one, once it does.
  int64_t indexedPage = 0;
  size_t indexedSlot = 0;
  bool isIndexed = false;
};

// Nodes each once, in the order added: a few are searched, more are held in a
// set as well, so that a long list is not searched for each.
class UniqueNodes {
public:
  // False when the node is held already.
  bool Add(NodeImpl* node);
  std::vector<NodeImpl*> nodes;

private:
  std::unordered_set<const NodeImpl*> seen_;
};

// The register caches over one port, found by the bytes they hold: a write
// finds the caches over its bytes without a walk of the map. By length, each
// cache under the page of its address, a page being at least its length and
// 64 bytes, so that a write looks at a few pages of each length, and the
// registers side by side of a large map share their pages. A page once used
// is kept.
class CacheIndex {
public:
  void Add(NodeImpl* node);
  void Remove(NodeImpl* node);
  // The caches, `writer`'s aside, that hold a byte of [address, address + length), valid or not.
  void Over(int64_t address, int64_t length, const NodeImpl* writer, std::vector<NodeImpl*>& found) const;

private:
  // A cache's address beside its node: a page is looked through without
  // going to each node.
  struct Placed {
    int64_t address;
    NodeImpl* node;
  };
  struct Sized {
    int64_t length = 0;
    int shift = 0;  // a page is 2^shift bytes
    std::unordered_map<int64_t, std::vector<Placed>> pages;
  };
  Sized& Of(int64_t length);
  std::vector<Sized> sizes_;
};

// Limits the nesting of one evaluation: a description whose minimum, maximum or access
// paths loop ends in a RuntimeException instead of a stack overflow.
class EvaluationDepth {
public:
  explicit EvaluationDepth(const NodeImpl& node);
  ~EvaluationDepth();
  EvaluationDepth(const EvaluationDepth&) = delete;
  EvaluationDepth& operator=(const EvaluationDepth&) = delete;
};

class NodeImpl : public virtual INode, public virtual ISelector {
public:
  NodeImpl(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name);
  ~NodeImpl() override;

  // INode
  gcstring GetName(bool fullQualified = false) const override;
  ENameSpace GetNameSpace() const override { return nameSpace_; }
  EVisibility GetVisibility() const override { return visibility_; }
  void InvalidateNode() override;
  bool IsCachable() const override { return caching_ != NoCache; }
  EYesNo IsAccessModeCacheable() const override;
  ECachingMode GetCachingMode() const override { return caching_; }
  int64_t GetPollingTime() const override { return pollingTime_; }
  gcstring GetToolTip() const override { return toolTip_; }
  gcstring GetDescription() const override { return description_; }
  gcstring GetDisplayName() const override { return displayName_.empty() ? name_ : displayName_; }
  gcstring GetDeviceName() const override;
  void GetChildren(NodeList_t& children, ELinkType linkType) const override;
  void GetParents(NodeList_t& parents) const override;
  CallbackHandleType RegisterCallback(CNodeCallback* callback) override;
  bool DeregisterCallback(CallbackHandleType handle) override;
  INodeMap* GetNodeMap() const override;
  EInterfaceType GetPrincipalInterfaceType() const override = 0;
  bool IsFeature() const override { return isFeature_; }
  bool IsDeprecated() const override { return deprecated_; }
  bool IsStreamable() const override { return streamable_; }
  // IBase
  EAccessMode GetAccessMode() const override;
  // ISelector
  bool IsSelector() const override { return !selected_.empty(); }
  void GetSelectedFeatures(FeatureList_t& features) const override;
  void GetSelectingFeatures(FeatureList_t& features) const override;

  // Internal evaluation, without access checks.
  virtual Number Get(bool ignoreCache);
  virtual void Set(Number value, bool verify);
  virtual Number Min();
  virtual Number Max();
  virtual Number Inc();
  virtual bool IsFloatValued() const { return false; }
  // Whether a write of v reaches the value unchanged, verified or not: a
  // finite value, and for an integer node one int64 holds once rounded.
  virtual bool Holds(const Number& v);
  // The access mode before availability, implementation, lock and the imposed mode.
  virtual EAccessMode BaseAccess();
  virtual void Resolve();
  // Value edges: what evaluating this node's value reads (checked for loops at load).
  virtual void ValueEdges(std::vector<NodeImpl*>& edges) const;
  // Every node this node reads, for the dependency graph.
  virtual void ReadEdges(std::vector<NodeImpl*>& edges) const;
  void DropCache();
  // The register's bytes at `address` as the device has them now.
  void FillCache(const uint8_t* bytes, int64_t length, int64_t address);

  const std::string& Name() const { return name_; }
  const std::string& Kind() const { return kind_; }
  NodeMapImpl& Map() const { return map_; }
  RegisterPart* Register() const { return reg_.get(); }
  const std::vector<NodeImpl*>& Dependents() const { return dependents_; }
  const std::vector<CNodeCallback*>& Callbacks() const { return callbacks_; }
  bool HasCallback(const CNodeCallback* cb) const;
  void DestroyCallbacks();
  int64_t& PollElapsed() { return pollElapsed_; }
  // The node's place in the description.
  size_t Order() const { return order_; }
  void SetOrder(size_t order) { order_ = order; }
  // Each dependent once: the caller passes every node once.
  void AddDependent(NodeImpl* n);
  void AddSelecting(NodeImpl* n) { selecting_.push_back(n); }
  const std::vector<Ref>& Selected() const { return selected_; }
  std::vector<Ref>& Features() { return features_; }
  void MarkFeature() { isFeature_ = true; }

  void CheckReadable() const;
  void CheckWritable() const;
  // The public setters' and getters' frame: the node-map lock, the access check, the hook.
  void WriteChecked(Number value, bool verify);
  Number ReadChecked(bool ignoreCache);
  Number Locked(Number (NodeImpl::*hook)());
  [[noreturn]] void Fail(const std::string& what) const;

protected:
  // Parsing helpers over this node's element, then the inherited one (a StructReg's).
  pugi::xml_node Child(const char* name) const;
  bool Has(const char* name) const { return static_cast<bool>(Child(name)); }
  std::string Text(const char* name) const;
  int64_t IntOf(const char* name, int64_t fallback) const;
  double FloatOf(const char* name, double fallback) const;
  Ref RefOf(const char* name) const;
  int64_t ParseInt(const std::string& text, const char* what) const;
  double ParseFloat(const std::string& text, const char* what) const;
  void ResolveRef(Ref& ref) const;
  void ParseRegister();
  int64_t Address();
  int64_t Length();
  PortNode& Port();
  void ReadRegister(uint8_t* buffer, int64_t length, bool ignoreCache);
  void WriteRegister(const uint8_t* buffer, int64_t length);
  uint64_t ReadRaw(bool ignoreCache);
  void WriteRaw(uint64_t raw);
  bool Truthy(const Ref& ref);

  NodeMapImpl& map_;
  pugi::xml_node xml_;
  pugi::xml_node inherited_;
  std::string name_;
  std::string kind_;
  std::unique_ptr<RegisterPart> reg_;
  Ref pValue_;

private:
  ENameSpace nameSpace_ = Custom;
  EVisibility visibility_ = Beginner;
  std::string toolTip_, description_, displayName_;
  bool streamable_ = false, deprecated_ = false, isFeature_ = false;
  ECachingMode caching_ = WriteThrough;
  int64_t pollingTime_ = -1;
  EAccessMode imposed_ = RW;
  Ref pIsImplemented_, pIsAvailable_, pIsLocked_;
  std::vector<Ref> invalidators_, selected_, features_;
  std::vector<NodeImpl*> selecting_, dependents_;
  std::vector<CNodeCallback*> callbacks_;
  int64_t pollElapsed_ = 0;
  size_t order_ = 0;
};

// Creates the node class for one element; null for elements that are no nodes.
std::unique_ptr<NodeImpl> CreateNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited,
                                     const std::string& name);
// The enumeration entries' node names carry their enumeration's name.
std::string EnumEntryNodeName(const std::string& enumeration, const std::string& entry);

class PortNode;

class NodeMapImpl final : public INodeMap {
public:
  // Builds every node of the parsed description; faults throw RuntimeException.
  NodeMapImpl(const pugi::xml_document& doc, std::string deviceName);
  ~NodeMapImpl() override;

  void GetNodes(NodeList_t& nodes) const override;
  INode* GetNode(const gcstring& name) const override;
  void InvalidateNodes() const override;
  bool Connect(IPort* port, const gcstring& portName) const override;
  bool Connect(IPort* port) const override;
  gcstring GetDeviceName() override { return deviceName_; }
  void Poll(int64_t elapsedMilliseconds) override;
  CLock& GetLock() const override { return lock_; }
  uint64_t GetNumNodes() const override { return nodes_.size(); }

  NodeImpl* Find(const std::string& name) const;
  // A setter's scope: the outermost one invalidates what the writes touched and fires
  // the callbacks when it completes.
  void BeginWrite();
  void EndWrite(bool completed);
  void NoteWritten(NodeImpl* node);
  void RegisterWritten(NodeImpl* writer, PortNode& port, int64_t address, int64_t length);
  // Drops caches of `changed` and of what depends on it, then fires their callbacks.
  void Changed(const std::vector<NodeImpl*>& changed, const std::vector<NodeImpl*>& keepCache);
  void Graveyard(CNodeCallback* cb);
  bool Firing() const { return firing_ > 0; }
  std::vector<NodeImpl*> Depending(const NodeImpl* node) const;
  // The index of register caches, kept by the nodes as they fill theirs; it
  // may hold a cache dropped since.
  void IndexCache(NodeImpl* node);
  void UnindexCache(NodeImpl* node);
  // The ports that show a chunk, in the description's order, and those that
  // show an event, by its ID: a frame or an event connects its ports without
  // a walk of the map. Taken at open; a port's IDs do not change.
  const std::vector<PortNode*>& ChunkPorts() const { return chunkPorts_; }
  const std::vector<PortNode*>& EventPorts(uint64_t eventId) const;

private:
  static size_t CountElements(pugi::xml_node parent);
  void AddNodes(pugi::xml_node parent);
  void Add(std::unique_ptr<NodeImpl> node);
  void CheckValueLoops() const;
  // `from` and every node that depends on any of them, each once.
  std::vector<NodeImpl*> Reach(const std::vector<NodeImpl*>& from) const;

  std::string deviceName_;
  std::vector<std::unique_ptr<NodeImpl>> nodes_;
  std::unordered_map<std::string, NodeImpl*> byName_;
  std::vector<NodeImpl*> polled_;
  // The register caches of each port.
  std::unordered_map<const NodeImpl*, CacheIndex> caches_;
  std::vector<PortNode*> chunkPorts_;
  std::unordered_map<uint64_t, std::vector<PortNode*>> eventPorts_;
  mutable CLock lock_;
  int writeDepth_ = 0;
  std::vector<NodeImpl*> written_;
  int firing_ = 0;
  std::vector<CNodeCallback*> graveyard_;
};

// A setter's scope. Done() ends it and fires the callbacks (which may throw); a scope left
// by an exception only drops the caches the writes touched.
class WriteScope {
public:
  explicit WriteScope(NodeMapImpl& map) : map_(map), lock_(map.GetLock()) { map_.BeginWrite(); }
  ~WriteScope() {
    if (!ended_) map_.EndWrite(false);
  }
  void Done() {
    ended_ = true;
    map_.EndWrite(true);
  }

private:
  NodeMapImpl& map_;
  AutoLock lock_;
  bool ended_ = false;
};

// Every registered callback and the node that holds it, so that a handle alone can be
// deregistered and a stale handle is refused instead of followed.
void TrackCallback(CNodeCallback* cb, NodeImpl* owner);
void UntrackCallback(CNodeCallback* cb);
NodeImpl* CallbackOwner(CallbackHandleType handle);

class PortNode final : public NodeImpl, public IPort {
public:
  PortNode(NodeMapImpl& map, pugi::xml_node xml, std::string name);
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
  // The chunk or event whose data the port shows, when the description names one.
  bool HasChunkID() const { return !chunkKey_.empty(); }
  // The chunk ID as 32 upper-case hex digits, zero-padded: wide enough for
  // the GUIDs of IIDC chunks.
  const std::string& ChunkKey() const { return chunkKey_; }
  bool HasEventID() const { return hasEventId_; }
  uint64_t EventID() const { return eventId_; }
  EAccessMode BaseAccess() override;
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  void Attach(IPort* port) { port_ = port; }
  IPort* Attached() const { return port_; }

private:
  IPort* port_ = nullptr;
  std::string chunkKey_;
  bool hasEventId_ = false;
  uint64_t eventId_ = 0;
};

}  // namespace genicam_standin
