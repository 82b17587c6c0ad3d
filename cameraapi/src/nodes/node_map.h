#pragma once
// One GenICam node map of a module: built from one XML description on first
// use, connected to the module's port through a GenApiPort, with one Node per
// GenApi node, made on the first node query.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "once.h"
#include "GenApi/Adapters.h"
#include "GenApi/GenApi.h"
#include "instance.h"
#include "nodes/genapi_port.h"
#include "nodes/xml_description.h"

namespace vision::internal {

class Buffer;
class Event;
class Node;
class Port;

class NodeMap : public Instance, public std::enable_shared_from_this<NodeMap> {
 public:
  // Loads nothing and asks nothing of the producer.
  NodeMap(const std::shared_ptr<Port>& port, const XMLDescription& description);
  ~NodeMap() override;

  std::shared_ptr<Node> FindNode(const std::string& name);
  bool GetHasNode(const std::string& name);
  // In GenApi's order, the same objects on every call.
  std::vector<std::shared_ptr<Node>> GetNodes();
  // One element of that list and its length, without copying the list: an
  // index past the end is std::out_of_range "invalid vector subscript".
  std::shared_ptr<Node> GetNode(std::size_t index);
  std::size_t GetNumNodes();
  GenApi::INodeMap* GetGenApiNodeMap();
  GenICam::CLock& GetLock();
  void PollNodes(std::int64_t elapsedTime);
  void InvalidateNodes();
  std::shared_ptr<Port> GetPort() const { return port; }
  XMLDescription GetXMLDescription() const;

  // The streamable feature values as GenApi's feature-stream text; a file
  // that cannot be opened is InvalidArgumentException naming the path.
  void StoreToFile(const std::string& filePath);
  void LoadFromFile(const std::string& filePath);

  // Chunk data of an acquired buffer into the chunk nodes; a buffer without
  // chunk data is turned away before any GenApi work.
  bool GetHasBufferSupportedChunks(const std::shared_ptr<Buffer>& buffer);
  void UpdateChunkNodes(const std::shared_ptr<Buffer>& buffer);
  // Event data into the event nodes, for the events of this node map's port.
  bool GetHasEventSupportedData(const std::shared_ptr<Event>& event);
  void UpdateEventNodes(const std::shared_ptr<Event>& event);

 private:
  void EnsureGenApiNodeMap();
  void EnsureNodes();
  void LoadGenApiNodeMap();
  void CreateNodes();
  void EnsureChunkAdapter(Buffer& buffer);
  void EnsureEventAdapter();
  void UseBuffer(Buffer& buffer);
  void DetachChunks(void* bufferHandle);
  void FeedChunks(const std::shared_ptr<Buffer>& buffer);
  void DetachAttached();

  std::vector<std::shared_ptr<Node>> nodes;
  std::unordered_map<std::string, std::shared_ptr<Node>> nodesByName;
  XMLDescription xmlDescription;
  std::shared_ptr<Port> port;
  GenApiPort genApiPort;
  GenApi::CNodeMapRef nodeMapRef{"Device"};
  OnceFlag nodeMapOnce;
  OnceFlag nodesOnce;
  // Both adapters go before the GenApi node map they were made over, the
  // event adapter first.
  std::unique_ptr<GenApi::CChunkAdapter> chunkAdapter;
  GenApi::AttachStatistics_t attachStatistics;
  std::uint64_t lastChunkLayoutId = 0;
  void* attachedBufferHandle = nullptr;
  bool isBufferAttached = false;
  std::unique_ptr<GenApi::CEventAdapter> eventAdapter;
  OnceFlag eventAdapterOnce;
};

}  // namespace vision::internal
