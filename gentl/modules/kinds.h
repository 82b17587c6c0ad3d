#pragma once
// The module kinds the GenTL functions ask for. Their USB3 Vision classes
// supply the bodies.

#include "modules/composite_module.h"
#include "modules/device.h"
#include "modules/interface.h"

namespace VRN_GenTL {

class DataStream : public CompositeModule {
 public:
  using CompositeModule::CompositeModule;
  std::string GetModuleKind() override { return "TLDataStream"; }
  std::string GetPortName() override { return "StreamPort"; }
  virtual GC_ERROR AnnounceBuffer(void* pBuffer, size_t size, void* pPrivate, void** phBuffer) = 0;
  virtual GC_ERROR AllocAndAnnounceBuffer(size_t size, void* pPrivate, void** phBuffer) = 0;
  virtual GC_ERROR QueueBuffer(const std::shared_ptr<Object>& buffer) = 0;
  virtual GC_ERROR RevokeBuffer(const std::shared_ptr<Object>& buffer, void** pBuffer, void** pPrivate) = 0;
  virtual GC_ERROR GetBufferChunkData(const std::shared_ptr<Object>& buffer, GenTL::SINGLE_CHUNK_DATA* pChunkData,
                                      size_t* piNumChunks) = 0;
  virtual GC_ERROR FlushQueue(int32_t operation) = 0;
  virtual GC_ERROR StartAcquisition(int32_t flags, uint64_t numToAcquire) = 0;
  virtual GC_ERROR StopAcquisition(int32_t flags) = 0;
};

}  // namespace VRN_GenTL
