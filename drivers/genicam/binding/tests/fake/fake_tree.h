// A scripted module tree behind the fake camera API: producer files, each
// with one system, interfaces and devices that tests plug in and pull out.
// Updates report what appeared to every found callback and what vanished
// to every lost callback, by ID, as the camera API does; an exception of a
// callback fails the update with its text. Handles are the nodes' addresses.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_vision_api.h"

namespace fakevision {

struct TreeNode {
  std::string id;
  std::string key;
  std::string displayName;
  TreeNode* parent = nullptr;
  std::vector<TreeNode*> present;  // children there now
  std::vector<TreeNode*> reported;  // children the owner was told of
  struct Registration {
    void* callback;
    void* context;
  };
  std::map<uintptr_t, Registration> found, lost;
};

class FakeTree {
 public:
  // Producer files that open; any other path fails with its code in
  // openFailures, else with 14.
  std::map<std::string, TreeNode*> producers;
  std::map<std::string, int32_t> openFailures;
  std::vector<std::string> environment;
  int8_t initialized = 1;
  int unregisterFailures = 0;  // the next this many unregistrations fail with 1
  std::vector<size_t> constructSizes;
  std::vector<std::string> destructed;  // "kind id"

  FakeTree() { Script(); }

  TreeNode* Producer(const std::string& path) {
    auto* library = Make(nullptr, path, "TL:" + path);
    auto* system = Make(library, "System", library->key + "|System");
    library->present.push_back(system);
    producers[path] = library;
    return system;
  }
  TreeNode* Plug(TreeNode* parent, const std::string& id) {
    auto* child = Make(parent, id, parent->key + "|" + id);
    child->displayName = "Camera " + id;
    parent->present.push_back(child);
    return child;
  }
  void Pull(TreeNode* parent, TreeNode* child) {
    parent->present.erase(std::remove(parent->present.begin(), parent->present.end(), child), parent->present.end());
  }
  size_t Registrations(TreeNode* node) {
    std::lock_guard lock(mutex_);
    return node->found.size() + node->lost.size();
  }

  template <typename H>
  static TreeNode* Node(H* handle) {
    return reinterpret_cast<TreeNode*>(handle);
  }
  template <typename H>
  static H* Handle(TreeNode* node) {
    return reinterpret_cast<H*>(node);
  }

 private:
  TreeNode* Make(TreeNode* parent, const std::string& id, const std::string& key) {
    nodes_.push_back(std::make_unique<TreeNode>());
    auto* node = nodes_.back().get();
    node->id = id;
    node->key = key;
    node->parent = parent;
    return node;
  }

  static int Text(const std::string& text, char* buffer, size_t* size) {
    if (buffer == nullptr) return *size = text.size() + 1, 0;
    if (*size < text.size() + 1) return fail(6, "too small");
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
  }

  int Register(TreeNode* node, bool found, void* callback, void* context, VISION_CALLBACK_HANDLE* handle) {
    std::lock_guard lock(mutex_);
    const uintptr_t value = ++nextHandle_;
    (found ? node->found : node->lost)[value] = {callback, context};
    *handle = reinterpret_cast<VISION_CALLBACK_HANDLE>(value);
    return 0;
  }
  int Unregister(TreeNode* node, bool found, VISION_CALLBACK_HANDLE handle) {
    std::lock_guard lock(mutex_);
    if (unregisterFailures > 0) {
      --unregisterFailures;
      return fail(1, "unregistration refused");
    }
    auto& map = found ? node->found : node->lost;
    if (map.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return fail(10, "callbackHandle is invalid!");
    return 0;
  }

  // Reports with no lock held: callbacks may call anything.
  template <typename Descriptor, typename FoundCallback, typename LostCallback>
  int Update(TreeNode* node) {
    try {
      std::vector<TreeNode*> appeared, vanished;
      {
        std::lock_guard lock(mutex_);
        for (auto* child : node->present)
          if (std::find(node->reported.begin(), node->reported.end(), child) == node->reported.end())
            appeared.push_back(child);
        for (auto* child : node->reported)
          if (std::find(node->present.begin(), node->present.end(), child) == node->present.end())
            vanished.push_back(child);
      }
      for (auto* child : appeared) {
        {
          std::lock_guard lock(mutex_);
          node->reported.push_back(child);
        }
        for (auto& r : Copy(node->found))
          reinterpret_cast<FoundCallback>(r.callback)(Handle<Descriptor>(child), r.context);
      }
      for (auto* child : vanished) {
        {
          std::lock_guard lock(mutex_);
          node->reported.erase(std::remove(node->reported.begin(), node->reported.end(), child),
                               node->reported.end());
        }
        for (auto& r : Copy(node->lost))
          reinterpret_cast<LostCallback>(r.callback)(child->id.c_str(), child->id.size() + 1, r.context);
      }
      return 0;
    } catch (const std::exception& e) {
      return fail(1, e.what());
    }
  }
  std::vector<TreeNode::Registration> Copy(const std::map<uintptr_t, TreeNode::Registration>& map) {
    std::lock_guard lock(mutex_);
    std::vector<TreeNode::Registration> copy;
    for (auto& entry : map) copy.push_back(entry.second);
    return copy;
  }

  void Script();
  // A closed module's successor is told everything anew.
  void Forget(TreeNode* node) {
    std::lock_guard lock(mutex_);
    node->reported.clear();
    node->found.clear();
    node->lost.clear();
  }

  std::deque<std::unique_ptr<TreeNode>> nodes_;
  std::mutex mutex_;
  uintptr_t nextHandle_ = 0x7000;
};

inline void FakeTree::Script() {
  on(&VISION_Library_IsInitialized, [this](int8_t* v) { return *v = initialized, 0; });
  on(&VISION_EnvironmentInspector_UpdateCTIPaths, [] { return 0; });
  on(&VISION_EnvironmentInspector_GetNumCTIPaths, [this](size_t* n) { return *n = environment.size(), 0; });
  on(&VISION_EnvironmentInspector_GetCTIPath,
     [this](size_t i, char* text, size_t* size) { return Text(environment.at(i), text, size); });
  on(&VISION_ProducerLibrary_Construct, [this](const char* path, size_t size, VISION_PRODUCER_LIBRARY** library) {
    constructSizes.push_back(size);
    auto found = producers.find(path);
    if (found == producers.end()) {
      auto code = openFailures.find(path);
      return fail(code == openFailures.end() ? 14 : code->second, "cannot load " + std::string(path));
    }
    return *library = Handle<VISION_PRODUCER_LIBRARY>(found->second), 0;
  });
  on(&VISION_ProducerLibrary_GetKey, [](VISION_PRODUCER_LIBRARY* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_ProducerLibrary_GetSystem, [](VISION_PRODUCER_LIBRARY* h, VISION_SYSTEM_DESCRIPTOR** d) {
    return *d = Handle<VISION_SYSTEM_DESCRIPTOR>(Node(h)->present.at(0)), 0;
  });
  on(&VISION_ProducerLibrary_Destruct, [this](VISION_PRODUCER_LIBRARY* h) {
    destructed.push_back("library " + Node(h)->id);
    return 0;
  });
  on(&VISION_SystemDescriptor_GetKey, [](VISION_SYSTEM_DESCRIPTOR* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_SystemDescriptor_OpenSystem, [](VISION_SYSTEM_DESCRIPTOR* h, VISION_SYSTEM** s) {
    return *s = reinterpret_cast<VISION_SYSTEM*>(h), 0;
  });
  on(&VISION_System_GetKey, [](VISION_SYSTEM* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_System_Destruct, [this](VISION_SYSTEM* h) {
    destructed.push_back("system " + Node(h)->key);
    Forget(Node(h));
    return 0;
  });
  on(&VISION_System_RegisterInterfaceFoundCallback,
     [this](VISION_SYSTEM* h, VISION_INTERFACE_FOUND_CALLBACK cb, void* ctx, VISION_CALLBACK_HANDLE* out) {
       return Register(Node(h), true, reinterpret_cast<void*>(cb), ctx, out);
     });
  on(&VISION_System_RegisterInterfaceLostCallback,
     [this](VISION_SYSTEM* h, VISION_INTERFACE_LOST_CALLBACK cb, void* ctx, VISION_CALLBACK_HANDLE* out) {
       return Register(Node(h), false, reinterpret_cast<void*>(cb), ctx, out);
     });
  on(&VISION_System_UnregisterInterfaceFoundCallback,
     [this](VISION_SYSTEM* h, VISION_CALLBACK_HANDLE c) { return Unregister(Node(h), true, c); });
  on(&VISION_System_UnregisterInterfaceLostCallback,
     [this](VISION_SYSTEM* h, VISION_CALLBACK_HANDLE c) { return Unregister(Node(h), false, c); });
  on(&VISION_System_UpdateInterfaces, [this](VISION_SYSTEM* h, uint64_t) {
    return Update<VISION_INTERFACE_DESCRIPTOR, VISION_INTERFACE_FOUND_CALLBACK, VISION_INTERFACE_LOST_CALLBACK>(Node(h));
  });
  on(&VISION_InterfaceDescriptor_GetKey,
     [](VISION_INTERFACE_DESCRIPTOR* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_InterfaceDescriptor_ToModuleDescriptor, [](VISION_INTERFACE_DESCRIPTOR* h, VISION_MODULE_DESCRIPTOR** m) {
    return *m = reinterpret_cast<VISION_MODULE_DESCRIPTOR*>(h), 0;
  });
  on(&VISION_InterfaceDescriptor_OpenInterface, [](VISION_INTERFACE_DESCRIPTOR* h, VISION_INTERFACE** i) {
    return *i = reinterpret_cast<VISION_INTERFACE*>(h), 0;
  });
  on(&VISION_ModuleDescriptor_GetID, [](VISION_MODULE_DESCRIPTOR* h, char* t, size_t* s) { return Text(Node(h)->id, t, s); });
  on(&VISION_Interface_GetKey, [](VISION_INTERFACE* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_Interface_Destruct, [this](VISION_INTERFACE* h) {
    destructed.push_back("interface " + Node(h)->id);
    Forget(Node(h));
    return 0;
  });
  on(&VISION_Interface_RegisterDeviceFoundCallback,
     [this](VISION_INTERFACE* h, VISION_DEVICE_FOUND_CALLBACK cb, void* ctx, VISION_CALLBACK_HANDLE* out) {
       return Register(Node(h), true, reinterpret_cast<void*>(cb), ctx, out);
     });
  on(&VISION_Interface_RegisterDeviceLostCallback,
     [this](VISION_INTERFACE* h, VISION_DEVICE_LOST_CALLBACK cb, void* ctx, VISION_CALLBACK_HANDLE* out) {
       return Register(Node(h), false, reinterpret_cast<void*>(cb), ctx, out);
     });
  on(&VISION_Interface_UnregisterDeviceFoundCallback,
     [this](VISION_INTERFACE* h, VISION_CALLBACK_HANDLE c) { return Unregister(Node(h), true, c); });
  on(&VISION_Interface_UnregisterDeviceLostCallback,
     [this](VISION_INTERFACE* h, VISION_CALLBACK_HANDLE c) { return Unregister(Node(h), false, c); });
  on(&VISION_Interface_UpdateDevices, [this](VISION_INTERFACE* h, uint64_t) {
    return Update<VISION_DEVICE_DESCRIPTOR, VISION_DEVICE_FOUND_CALLBACK, VISION_DEVICE_LOST_CALLBACK>(Node(h));
  });
  on(&VISION_DeviceDescriptor_GetKey, [](VISION_DEVICE_DESCRIPTOR* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_DeviceDescriptor_ToModuleDescriptor, [](VISION_DEVICE_DESCRIPTOR* h, VISION_MODULE_DESCRIPTOR** m) {
    return *m = reinterpret_cast<VISION_MODULE_DESCRIPTOR*>(h), 0;
  });
  on(&VISION_DeviceDescriptor_GetModelName,
     [](VISION_DEVICE_DESCRIPTOR* h, char* t, size_t* s) { return Text("Model " + Node(h)->id, t, s); });
  on(&VISION_DeviceDescriptor_OpenDevice, [](VISION_DEVICE_DESCRIPTOR* h, int32_t access, VISION_DEVICE** d) {
    if (access != 3) return fail(4, "access refused");
    return *d = reinterpret_cast<VISION_DEVICE*>(h), 0;
  });
  on(&VISION_Device_GetKey, [](VISION_DEVICE* h, char* t, size_t* s) { return Text(Node(h)->key, t, s); });
  on(&VISION_Device_GetDisplayName, [](VISION_DEVICE* h, char* t, size_t* s) { return Text(Node(h)->displayName, t, s); });
  on(&VISION_Device_Destruct, [this](VISION_DEVICE* h) {
    destructed.push_back("device " + Node(h)->id);
    return 0;
  });
}

}  // namespace fakevision
