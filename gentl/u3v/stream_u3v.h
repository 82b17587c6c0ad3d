#pragma once
// The data stream of a USB3 Vision camera on the kernel driver, and its
// buffers, whose leader and trailer the driver writes into each buffer's
// information area.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "modules/buffer.h"
#include "modules/data_stream.h"

namespace VRN_GenTL {

class DevU3vCore;

class StrU3V : public DataStream {
 public:
  explicit StrU3V(Module* device);
  std::string GetPortTLType() override { return "U3V"; }
  uint32_t GetTLTypeCode() override { return 4; }
  uint32_t GetPixelEndianness() override { return GenTL::PIXELENDIANNESS_LITTLE; }
  virtual IUsbMonitor* GetUsbMonitor() = 0;

 protected:
  GC_ERROR InitRegisters() override;
  GC_ERROR DoGetBufferChunkData(Buffer& buffer, GenTL::SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) override;

 private:
  static VRN_LibUtil::NTSTATUS OnPipeCounterRead(const uint64_t& address, uint32_t& value, void* context);
};

class StrU3vCore : public StrU3V {
 public:
  using StrU3V::StrU3V;
  IUsbMonitor* GetUsbMonitor() override;

 protected:
  GC_ERROR OnClose() override;
  void EndCameraCallsOf(std::thread::id thread) override;
  IAcquisitionControl* GetAcquisitionControl() override;
  IBufferManagement* GetBufferManagement() override;
  std::shared_ptr<Event> CreateNewBufferEvent() override;
  GC_ERROR EnableNewBufferEvent() override;
  GC_ERROR DisableNewBufferEvent() override;
  std::shared_ptr<Buffer> CreateBuffer() override;

 private:
  DevU3vCore* Device();

  // How long a stop or close lets another thread's exchange run before it
  // ends it. A healthy camera answers a request within milliseconds; one it
  // keeps past this waits on the camera (PENDING_ACK, or silence). It stays
  // below the driver's wait for a free channel at the usual answer times, so
  // the requests queued behind a held exchange still get their turn; it
  // leaves most of the stop's second for its own steps. It is not read from
  // the camera: that read, on a camera gone silent, would hold the stream's
  // open for two pending times.
  static constexpr uint32_t kAnswerWaitMs = 200;
};

class BufU3vCore : public Buffer {
 public:
  explicit BufU3vCore(Module* stream) : Buffer(stream) {}
  std::string GetPortTLType() override { return "U3V"; }
  uint32_t GetTLTypeCode() override { return 4; }
  // The driver writes the block's leader (bytes 0-51) and trailer (52-87) here.
  uint8_t* InfoArea() { return info_; }

  bool IsQueued() override;
  bool IsAcquiring() override;
  uint64_t GetTimestamp() override { return Field<uint64_t>(20); }
  bool IsNewData() override;
  bool IsIncomplete() override;
  bool IsDelivered() override;
  GC_ERROR GetTransferFlags(TransferFlags& flags) override;
  GC_ERROR GetChunkPayloadSize(uint64_t& size) override;
  GC_ERROR GetSizeFilled(uint64_t& size) override;
  uint64_t GetWidth() override { return Image() ? Field<uint32_t>(32) : 0; }
  uint64_t GetHeight() override { return Image() ? Field<uint32_t>(36) : 0; }
  uint64_t GetXOffset() override { return Image() ? Field<uint32_t>(40) : 0; }
  uint64_t GetYOffset() override { return Image() ? Field<uint32_t>(44) : 0; }
  uint64_t GetXPadding() override { return Image() ? Field<uint16_t>(48) : 0; }
  uint64_t GetYPadding() override { return 0; }
  GC_ERROR GetFrameID(uint64_t& id) override;
  bool IsImagePresent() override { return Image(); }
  uint64_t GetImageOffset() override { return 0; }
  int32_t GetPayloadType() override;
  uint64_t GetPixelFormat() override { return Image() ? Field<uint32_t>(28) : 0; }
  int32_t GetPixelFormatNamespace() override { return 0; }
  uint64_t GetDeliveredImageHeight() override { return Image() ? Field<uint32_t>(80) : 0; }
  uint64_t GetDeliveredChunkPayloadSize() override;
  uint64_t GetChunkLayoutID() override;
  std::string GetFileName() override { return {}; }
  GC_ERROR GetTimestampNs(uint64_t& timestamp) override;
  GC_ERROR GetTrailerStatus(uint16_t& status) override;
  bool ContainsChunkData() override { return (Field<uint16_t>(18) & 0x4000) != 0; }

 protected:
  // The payload bytes the driver wrote into the buffer from its start for the last block.
  virtual GC_ERROR GetPayloadFilled(uint64_t& bytes);

 private:
  template <typename T>
  T Field(size_t at) const {
    T value;
    std::memcpy(&value, info_ + at, sizeof value);
    return value;
  }
  uint16_t LeaderPayloadType() const { return Field<uint16_t>(18); }
  bool Image() const { return ((LeaderPayloadType() - 1) & ~0x4000) == 0; }
  // The driver's state of the buffer, or why it cannot be told. The driver
  // answers it without waiting for the camera, beside a start or stop that
  // waits for it too.
  GC_ERROR State(BufferState& state);
  bool Flag(bool TransferFlags::*which);
  GC_ERROR FilledBytes(uint64_t& bytes);

  alignas(8) uint8_t info_[88] = {};
};

}  // namespace VRN_GenTL
