#pragma once
// A test over the remote node map of the mock's device "D1", opened through
// the exports, with look-ups by name.

#include <gtest/gtest.h>

#include <string>

#include "device_tree.h"
#include "last_error.h"

namespace vision_test {

class NodeTree : public DeviceTree {
 protected:
  // The device opened and its remote device's first node map taken into map.
  void OpenRemoteNodeMap() {
    dev = OpenDevice();
    VISION_REMOTE_DEVICE* remote = nullptr;
    ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
    VISION_MODULE* module = nullptr;
    ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
    ASSERT_EQ(VISION_Module_GetNodeMap(module, 0, &map), 0) << ReadLastError().text;
  }
  VISION_NODE* Find(const std::string& name) {
    VISION_NODE* node = nullptr;
    EXPECT_EQ(VISION_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &node), 0) << ReadLastError().text;
    return node;
  }
  // The node of that name through one of the casts.
  template <class Typed, class Cast>
  Typed* As(const std::string& name, Cast cast) {
    Typed* typed = nullptr;
    EXPECT_EQ(cast(Find(name), &typed), 0) << ReadLastError().text;
    return typed;
  }

  VISION_DEVICE* dev = nullptr;
  VISION_NODE_MAP* map = nullptr;
};

}  // namespace vision_test
