// Wrapper bases of the camera API binding, node maps and ports. Wrappers are
// made only through std::make_shared<ClassCreator<T>> inside the binding (their
// constructors are protected), hold their parent weakly and their own children
// strongly, and build what they read lazily, once.
#pragma once

#include <qel_vision_api/vision_api.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision/exceptions.h"

namespace vision::core {

class NodeMap;
class Port;
class Buffer;
class Event;
class PortURL;
namespace nodes {
class Node;
}

class InitOnce {
 public:
  virtual ~InitOnce() = default;
  // Runs Initialize once for the object's life; a throwing Initialize leaves
  // the object uninitialised and the next call runs it again.
  void EnsureInitialized() const;

 protected:
  virtual void Initialize() const = 0;

 private:
  mutable std::once_flag once_;
};

class Module : public InitOnce {
 public:
  std::vector<std::shared_ptr<NodeMap>> NodeMaps() const;

 protected:
  void Initialize() const override;

 private:
  virtual VISION_MODULE* ModuleHandle() const = 0;

  mutable std::vector<std::shared_ptr<NodeMap>> nodeMaps_;
  mutable std::shared_ptr<Port> port_;
};

class NodeMap : public InitOnce, public std::enable_shared_from_this<NodeMap> {
 public:
  std::shared_ptr<nodes::Node> FindNode(const std::string& name) const;
  // The node cast to its kind; a node of another kind is "Invalid node cast!".
  template <typename T>
  std::shared_ptr<T> FindNode(const std::string& name) const;
  bool HasNode(const std::string& name) const;
  // Chunk and event nodes then show this buffer's or event's data.
  void UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer);
  void UpdateEventNodes(const std::unique_ptr<Event>& event);
  VISION_NODE_MAP* Handle() const { return handle_; }

 protected:
  explicit NodeMap(VISION_NODE_MAP* handle) : handle_(handle) {}

 private:
  void Initialize() const override;
  std::shared_ptr<nodes::Node> NodeFromHandle(VISION_NODE* handle) const;

  VISION_NODE_MAP* const handle_;
  mutable std::vector<std::shared_ptr<nodes::Node>> nodes_;
  mutable std::unordered_map<std::string, std::shared_ptr<nodes::Node>> nodesByName_;
};

class Port : public InitOnce, public std::enable_shared_from_this<Port> {
 public:
  std::vector<std::shared_ptr<PortURL>> URLs() const;
  VISION_PORT* Handle() const { return handle_; }

 protected:
  explicit Port(VISION_PORT* handle) : handle_(handle) {}

 private:
  void Initialize() const override;

  VISION_PORT* const handle_;
  mutable std::vector<std::shared_ptr<PortURL>> urls_;
};

class PortURL {
 public:
  VISION_PORT_URL* Handle() const { return handle_; }
  std::shared_ptr<Port> ParentPort() const;  // "Pointer has expired!" once the port is gone

 protected:
  PortURL(VISION_PORT_URL* handle, const std::weak_ptr<Port>& parent) : handle_(handle), parent_(parent) {}

 private:
  VISION_PORT_URL* const handle_;
  std::weak_ptr<Port> parent_;
};

}  // namespace vision::core
