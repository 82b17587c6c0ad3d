// GenApi stand-in: node maps built from GenICam XML descriptions, and the node interfaces
// the camera API calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/GCBase.h"
#include "GenApi/Types.h"

#define GENAPI_API __attribute__((visibility("default")))

namespace GenApi_3_2_TAVREN {

using GenICam_3_2_TAVREN::gcstring;
using GenICam_3_2_TAVREN::CLock;
using GenICam_3_2_TAVREN::AutoLock;

struct INode;
struct IValue;
struct INodeMap;
class CNodeCallback;

using NodeList_t = std::vector<INode*>;
using FeatureList_t = std::vector<IValue*>;
using StringList_t = std::vector<gcstring>;
using int64_autovector_t = std::vector<int64_t>;
using double_autovector_t = std::vector<double>;
using CallbackHandleType = intptr_t;

struct GENAPI_API IBase {
  virtual EAccessMode GetAccessMode() const = 0;
  virtual ~IBase();
};

// What a node map reads and writes registers through; the application implements it.
struct GENAPI_API IPort : virtual IBase {
  virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
  virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
};

struct GENAPI_API INode : virtual IBase {
  virtual gcstring GetName(bool fullQualified = false) const = 0;
  virtual ENameSpace GetNameSpace() const = 0;
  virtual EVisibility GetVisibility() const = 0;
  virtual void InvalidateNode() = 0;
  virtual bool IsCachable() const = 0;
  virtual EYesNo IsAccessModeCacheable() const = 0;
  virtual ECachingMode GetCachingMode() const = 0;
  virtual int64_t GetPollingTime() const = 0;
  virtual gcstring GetToolTip() const = 0;
  virtual gcstring GetDescription() const = 0;
  virtual gcstring GetDisplayName() const = 0;
  virtual gcstring GetDeviceName() const = 0;
  virtual void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const = 0;
  virtual void GetParents(NodeList_t& parents) const = 0;
  // Takes ownership of the callback; it is destroyed by DeregisterCallback or with the node map.
  virtual CallbackHandleType RegisterCallback(CNodeCallback* callback) = 0;
  virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
  virtual INodeMap* GetNodeMap() const = 0;
  virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
  virtual bool IsFeature() const = 0;
  virtual bool IsDeprecated() const = 0;
  virtual bool IsStreamable() const = 0;
};

struct GENAPI_API IValue : virtual IBase {
  virtual INode* GetNode() = 0;
  virtual gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
  virtual void FromString(const gcstring& value, bool verify = true) = 0;
  virtual bool IsValueCacheValid() const = 0;
};

struct GENAPI_API IInteger : virtual IValue {
  virtual void SetValue(int64_t value, bool verify = true) = 0;
  virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual int64_t GetInc() = 0;
  virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() = 0;
};

struct GENAPI_API IFloat : virtual IValue {
  virtual void SetValue(double value, bool verify = true) = 0;
  virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  virtual bool HasInc() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual double GetInc() = 0;
  virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  virtual EDisplayNotation GetDisplayNotation() const = 0;
  virtual int64_t GetDisplayPrecision() const = 0;
};

struct GENAPI_API IBoolean : virtual IValue {
  virtual void SetValue(bool value, bool verify = true) = 0;
  virtual bool GetValue(bool verify = false, bool ignoreCache = false) const = 0;
};

struct GENAPI_API IString : virtual IValue {
  virtual void SetValue(const gcstring& value, bool verify = true) = 0;
  virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetMaxLength() = 0;
};

struct GENAPI_API ICommand : virtual IValue {
  virtual void Execute(bool verify = true) = 0;
  virtual bool IsDone(bool verify = true) = 0;
};

struct GENAPI_API IRegister : virtual IValue {
  virtual void Set(const uint8_t* buffer, int64_t length, bool verify = true) = 0;
  virtual void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetAddress() = 0;
};

struct GENAPI_API IEnumEntry : virtual IValue {
  virtual int64_t GetValue() = 0;
  virtual gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
  virtual bool IsSelfClearing() = 0;
};

struct GENAPI_API IEnumeration : virtual IValue {
  virtual void GetSymbolics(StringList_t& symbolics) = 0;
  // Every entry, in the description's order; unavailable ones included.
  virtual void GetEntries(NodeList_t& entries) = 0;
  virtual void SetIntValue(int64_t value, bool verify = true) = 0;
  virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
  virtual IEnumEntry* GetEntry(int64_t value) = 0;
  // Null when no entry has the current value.
  virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;
};

struct GENAPI_API ICategory : virtual IValue {
  virtual void GetFeatures(FeatureList_t& features) = 0;
};

struct GENAPI_API ISelector : virtual IBase {
  virtual bool IsSelector() const = 0;
  virtual void GetSelectedFeatures(FeatureList_t& features) const = 0;
  virtual void GetSelectingFeatures(FeatureList_t& features) const = 0;
};

struct GENAPI_API INodeMap {
  virtual ~INodeMap();
  virtual void GetNodes(NodeList_t& nodes) const = 0;
  virtual INode* GetNode(const gcstring& name) const = 0;
  virtual void InvalidateNodes() const = 0;
  // False when the description has no port node of that name.
  virtual bool Connect(IPort* port, const gcstring& portName) const = 0;
  virtual bool Connect(IPort* port) const = 0;
  virtual gcstring GetDeviceName() = 0;
  virtual void Poll(int64_t elapsedMilliseconds) = 0;
  virtual CLock& GetLock() const = 0;
  virtual uint64_t GetNumNodes() const = 0;
};

// A callback on one node. The node map calls it with the phase it runs in; the stand-in
// has one phase, cbPostInsideLock, run inside the node-map lock on the changing thread.
class GENAPI_API CNodeCallback {
public:
  CNodeCallback(INode* node, ECallbackType type) : node_(node), type_(type) {}
  virtual ~CNodeCallback();
  virtual void operator()(ECallbackType phase) const = 0;
  virtual void Destroy() { delete this; }
  INode* GetNode() const { return node_; }
  ECallbackType GetCallbackType() const { return type_; }

private:
  INode* node_;
  ECallbackType type_;
};

template <class Client, class Member>
class Member_NodeCallback : public CNodeCallback {
public:
  Member_NodeCallback(INode* node, Client& client, Member member, ECallbackType type)
      : CNodeCallback(node, type), client_(client), member_(member) {}
  void operator()(ECallbackType phase) const override {
    if (member_ && phase == GetCallbackType()) (client_.*member_)(GetNode());
  }

private:
  Client& client_;
  Member member_;
};

template <class Client, class Member>
CNodeCallback* make_NodeCallback(INode* node, Client& client, Member member, ECallbackType type) {
  return new Member_NodeCallback<Client, Member>(node, client, member, type);
}

template <class Client, class Member>
CallbackHandleType Register(INode* node, Client& client, Member member, ECallbackType type = cbPostInsideLock) {
  return node->RegisterCallback(make_NodeCallback(node, client, member, type));
}

// Removes a registration by its handle alone (the handle is the callback object).
GENAPI_API bool Deregister(CallbackHandleType handle);

// Interface pointer: the cast of a node to one of its interfaces; using an empty one throws.
template <class T>
class CPointer {
public:
  CPointer() = default;
  CPointer(T* p) : p_(p) {}
  template <class U>
  CPointer(U* p) : p_(p ? dynamic_cast<T*>(p) : nullptr) {}
  template <class U>
  CPointer& operator=(U* p) {
    p_ = p ? dynamic_cast<T*>(p) : nullptr;
    return *this;
  }
  T* operator->() const { return checked(); }
  T& operator*() const { return *checked(); }
  operator T*() const { return checked(); }
  bool IsValid() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_; }

private:
  T* checked() const {
    if (!p_) throw GenICam_3_2_TAVREN::LogicalErrorException("NULL pointer dereferenced");
    return p_;
  }
  T* p_ = nullptr;
};

using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CStringPtr = CPointer<IString>;
using CCommandPtr = CPointer<ICommand>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCategoryPtr = CPointer<ICategory>;
using CSelectorPtr = CPointer<ISelector>;
using CPortPtr = CPointer<IPort>;

// Builds node maps from one description: an XML file, XML text or zipped XML bytes.
class GENAPI_API CNodeMapFactory {
public:
  // The largest description a zip may unpack to.
  static constexpr uint64_t MaxUnzippedSize = 64ull << 20;

  CNodeMapFactory(EContentType type, const gcstring& fileName, ECacheUsage cacheUsage = CacheUsage_Automatic,
                  bool suppressStrings = false);
  CNodeMapFactory(EContentType type, const void* data, size_t size, ECacheUsage cacheUsage = CacheUsage_Automatic,
                  bool suppressStrings = false);
  ~CNodeMapFactory();
  CNodeMapFactory(const CNodeMapFactory&) = delete;
  CNodeMapFactory& operator=(const CNodeMapFactory&) = delete;

  // Parses the description (the first call does) and builds a new node map; the caller owns it.
  // Description faults throw RuntimeException naming the node.
  INodeMap* CreateNodeMap(const gcstring& deviceName = "Device", bool allowReleaseOfDescription = true);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Holds one node map; a second one cannot be put into the same reference.
class GENAPI_API CNodeMapRef {
public:
  explicit CNodeMapRef(const gcstring& deviceName = "Device");
  ~CNodeMapRef();
  CNodeMapRef(const CNodeMapRef&) = delete;
  CNodeMapRef& operator=(const CNodeMapRef&) = delete;

  void _Attach(INodeMap* map);
  void _LoadXMLFromFile(const gcstring& fileName);
  void _LoadXMLFromString(const gcstring& xml);
  void _LoadXMLFromZIPData(const void* data, size_t size);
  void _Destroy();
  bool _IsValid() const { return map_ != nullptr; }
  INodeMap* _Ptr() const { return map_.get(); }
  INodeMap* operator->() const;
  gcstring _GetDeviceName() const { return deviceName_; }
  bool _Connect(IPort* port, const gcstring& portName) const { return (*this)->Connect(port, portName); }
  INode* _GetNode(const gcstring& name) const { return (*this)->GetNode(name); }

private:
  gcstring deviceName_;
  std::unique_ptr<INodeMap> map_;
};

}  // namespace GenApi_3_2_TAVREN

namespace GenApi = GenApi_3_2_TAVREN;
