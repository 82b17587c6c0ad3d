#pragma once
// The GenTL buffer module: one announced buffer of a data stream. It keeps
// the memory (the consumer's or its own), answers DSGetBufferInfo and walks
// the chunk data; what the transfer left in it comes from the buffer class.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/module.h"

namespace VRN_GenTL {

class Buffer : public Module {
 public:
  using Module::Module;
  ~Buffer() override;

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  std::string GetModuleKind() override { return "TLBuffer"; }

  GC_ERROR AllocateMemory(size_t size);
  virtual GC_ERROR SetUserMemory(void* pointer, size_t size);
  GC_ERROR ReleaseMemory(void** memoryOut, void** userOut);
  void FillMemory(uint8_t value);
  GC_ERROR GetChunkData(GenTL::SINGLE_CHUNK_DATA* entries, size_t* piCount);

  void SetUserPointer(void* pointer) { userPointer = pointer; }
  void* UserPointer() const { return userPointer; }
  // The driver's name for the buffer while it is announced, else 0.
  uint64_t DriverReference() const { return driverReference; }
  void SetDriverReference(uint64_t reference) { driverReference = reference; }
  void* Memory() const { return memory; }
  uint64_t MemorySize() const { return memorySize; }

  virtual bool IsQueued() = 0;
  virtual bool IsAcquiring() = 0;
  virtual uint64_t GetTimestamp() = 0;
  virtual bool IsNewData() = 0;
  virtual bool IsIncomplete() = 0;
  virtual bool IsDelivered() = 0;
  virtual GC_ERROR GetSizeFilled(uint64_t& size);
  virtual uint64_t GetWidth() = 0;
  virtual uint64_t GetHeight() = 0;
  virtual uint64_t GetXOffset() = 0;
  virtual uint64_t GetYOffset() = 0;
  virtual uint64_t GetXPadding() = 0;
  virtual uint64_t GetYPadding() = 0;
  virtual GC_ERROR GetFrameID(uint64_t& id) = 0;
  virtual bool IsImagePresent() = 0;
  virtual uint64_t GetImageOffset() = 0;
  virtual int32_t GetPayloadType() = 0;
  virtual uint64_t GetPixelFormat() = 0;
  virtual int32_t GetPixelFormatNamespace() = 0;
  virtual uint64_t GetDeliveredImageHeight() = 0;
  virtual uint64_t GetDeliveredChunkPayloadSize() = 0;
  virtual uint64_t GetChunkLayoutID() = 0;
  virtual std::string GetFileName() = 0;
  virtual GC_ERROR GetDataSize(uint64_t& size);
  virtual GC_ERROR GetTimestampNs(uint64_t& timestamp);
  virtual GC_ERROR GetDataLargerThanBuffer(GenTL::bool8_t& larger);
  virtual GC_ERROR GetLeaderStatus(uint16_t& status);
  virtual GC_ERROR GetTrailerStatus(uint16_t& status);
  virtual bool ContainsChunkData() { return false; }
  virtual GC_ERROR ParseChunks();
  virtual uint32_t ToHostOrder(uint32_t word) { return word; }

  // What DSGetBufferInfo and the chunk walk ask of the transfer, as one
  // answer that may fail: a buffer class that has to ask its device reports
  // the device's failure rather than a guess. By default the queries above.
  struct TransferFlags {
    bool newData = false, queued = false, acquiring = false, incomplete = false, delivered = false;
  };
  virtual GC_ERROR GetTransferFlags(TransferFlags& flags);
  // BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE the same way; by default GetDeliveredChunkPayloadSize.
  virtual GC_ERROR GetChunkPayloadSize(uint64_t& size);

 protected:
  GC_ERROR InitRegisters() override { return GenTL::GC_ERR_SUCCESS; }
  GC_ERROR OnClose() override;
  virtual void* AllocateRaw(size_t size);
  virtual GC_ERROR FreeMemory();
  GC_ERROR NotOpen(GC_ERROR code);

  struct Chunk {
    uint64_t id;
    int64_t offset;
    uint64_t length;
  };

  bool memoryOwned = false;
  void* memory = nullptr;
  uint64_t memorySize = 0;
  void* userPointer = nullptr;
  std::atomic<uint64_t> driverReference{0};  // also set by a state query beside the stream's calls
  std::vector<Chunk> chunks;
  uint32_t cachedChunkLayoutID = 0;
  uint32_t cachedChunkExtent = 0;  // the chunk payload size of the kept list's frame
  bool chunkCacheValid = false;
};

}  // namespace VRN_GenTL
