#pragma once
// Buffer pools: image-buffer factories that lend memory and take it back when the
// last reference to a buffer goes, so frame after frame needs no new allocation.
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "buffer/image_buffer.h"

namespace img::buffer {

// What count blocks of `bytes` take at the least, their bookkeeping included; saturates
// instead of wrapping.
uint64_t BlocksCost(uint64_t count, uint64_t bytes);
// Refuses count blocks of `bytes`, and `alsoNeeded` bytes besides, that this process's
// memory could never hold: before the first of them is allocated, not when memory ends.
void RequireRoomForBlocks(uint64_t count, uint64_t bytes, uint64_t alsoNeeded = 0);

class IfcBufferPool : public IfcBufferFactory {
 public:
  virtual void Clear() = 0;
  virtual void WaitForAllBuffers() = 0;
  virtual uint64_t NumBuffers() const = 0;
  virtual uint64_t NumBuffersInUse() const = 0;
  virtual uint64_t TotalBytes() const = 0;
};

class IfcMultiFormatBufferPool : public IfcBufferPool,
                                 public std::enable_shared_from_this<IfcBufferPool> {
 public:
  virtual void PreAllocate(PixelFormatId format, const img::Size& size, uint64_t count) = 0;
};

class IfcFixedFormatBufferPool : public IfcBufferPool,
                                 public std::enable_shared_from_this<IfcFixedFormatBufferPool> {
 public:
  uint64_t TotalBytes() const override { return BufferSize() * NumBuffers(); }
  virtual uint64_t BufferSize() const = 0;
  virtual uint64_t MinBuffers() const = 0;
  virtual uint64_t MaxBuffers() const = 0;
  virtual void SetMinBuffers(uint64_t count) = 0;
  virtual void ReturnBuffer(uint8_t* bufferData) = 0;
};

class IfcFixedFormatBufferPoolFactory
    : public std::enable_shared_from_this<IfcFixedFormatBufferPoolFactory> {
 public:
  virtual ~IfcFixedFormatBufferPoolFactory() = default;
  virtual std::shared_ptr<IfcFixedFormatBufferPool> CreatePool(
      uint64_t bufferBytes, uint64_t minBuffers, uint64_t maxBuffers,
      const std::shared_ptr<IfcBufferPool>& owner) = 0;
};

// One size pool per byte size, created on demand; serves any format and size.
class MultiFormatBufferPool final : public IfcMultiFormatBufferPool {
 public:
  static std::shared_ptr<MultiFormatBufferPool> Create(
      std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory, uint64_t minimum);
  static std::shared_ptr<MultiFormatBufferPool> Create(
      std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory, uint64_t minimum,
      PixelFormatId format, const img::Size& size);

  MultiFormatBufferPool(std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory,
                        uint64_t minimum);

  std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format,
                                               const img::Size& size) override;
  void Clear() override;
  void WaitForAllBuffers() override;
  uint64_t NumBuffers() const override;
  uint64_t NumBuffersInUse() const override;
  uint64_t TotalBytes() const override;
  void PreAllocate(PixelFormatId format, const img::Size& size, uint64_t count) override;

 private:
  std::shared_ptr<IfcFixedFormatBufferPool> GetOrCreateSizePool(uint64_t bytes, uint64_t minimum);
  std::shared_ptr<IfcFixedFormatBufferPool> FindSizePool(uint64_t bytes) const;

  std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory_;
  std::map<uint64_t, std::shared_ptr<IfcFixedFormatBufferPool>> sizePools_;
  mutable std::mutex mutex_;
  std::atomic<uint64_t> minimum_;
};

// A bounded pool of equal blocks, lent LIFO as pooled image buffers.
class FixedFormatVectorBufferPool final : public IfcFixedFormatBufferPool {
 public:
  class Factory final : public IfcFixedFormatBufferPoolFactory {
   public:
    static std::shared_ptr<IfcFixedFormatBufferPoolFactory> Create();
    std::shared_ptr<IfcFixedFormatBufferPool> CreatePool(
        uint64_t bufferBytes, uint64_t minBuffers, uint64_t maxBuffers,
        const std::shared_ptr<IfcBufferPool>& owner) override;
  };

  FixedFormatVectorBufferPool(uint64_t bufferBytes, uint64_t minBuffers, uint64_t maxBuffers,
                              const std::shared_ptr<IfcBufferPool>& owner);

  std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format,
                                               const img::Size& size) override;
  void Clear() override;
  void WaitForAllBuffers() override;
  uint64_t NumBuffers() const override;
  uint64_t NumBuffersInUse() const override;
  uint64_t BufferSize() const override { return bufferBytes_; }
  uint64_t MinBuffers() const override;
  uint64_t MaxBuffers() const override { return maxBuffers_; }
  void SetMinBuffers(uint64_t count) override;
  void ReturnBuffer(uint8_t* bufferData) override;

 private:
  uint8_t* AllocBuffer();  // mutex held
  void FillToMinimum();    // mutex held
  void WaitLocked(std::unique_lock<std::mutex>& lock);

  const uint64_t bufferBytes_;
  uint64_t minBuffers_;
  const uint64_t maxBuffers_;
  std::weak_ptr<IfcBufferPool> owner_;
  std::map<uint8_t*, std::vector<uint8_t>> buffers_;
  std::list<uint8_t*> freeList_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
};

// The format-independent part of a pooled buffer: which block, from which pool.
class PooledImageBuffer {
 public:
  PooledImageBuffer(uint8_t* bufferData, const std::shared_ptr<IfcFixedFormatBufferPool>& pool)
      : bufferData(bufferData), pool(pool) {}
  virtual ~PooledImageBuffer();

 protected:
  uint8_t* bufferData;
  std::shared_ptr<IfcFixedFormatBufferPool> pool;
  bool handedOver = false;
};

template <PixelFormatId fmt>
class TPooledImageBuffer final : public TIfcImageBuffer<fmt>, public PooledImageBuffer {
 public:
  TPooledImageBuffer(uint8_t* data, const img::Size& size, uint8_t* bufferData,
                     const std::shared_ptr<IfcFixedFormatBufferPool>& pool,
                     const std::shared_ptr<IfcBufferPool>& ownerPool)
      : TIfcImageBuffer<fmt>(size), PooledImageBuffer(bufferData, pool), data(data),
        ownerPool(ownerPool) {}
  ~TPooledImageBuffer() override { ownerPool.reset(); }

  uint8_t* Data() override { return data; }
  std::shared_ptr<IfcImageBuffer> Clone() const override;
  std::shared_ptr<IfcImageBuffer> ChangePixelFormat(PixelFormatId newFormat) override;
  std::shared_ptr<IfcBufferFactory> Factory() const override { return ownerPool; }
  bool IsHandedOver() const { return handedOver; }

 private:
  template <PixelFormatId>
  friend class TPooledImageBuffer;

  uint8_t* data;
  std::shared_ptr<IfcBufferPool> ownerPool;
};

#define PXCORE_EXTERN_TPOOL(id) extern template class TPooledImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_EXTERN_TPOOL)
#undef PXCORE_EXTERN_TPOOL

// The format dispatch of pooled buffers.
std::unique_ptr<IfcImageBuffer> MakePooledBuffer(PixelFormatId format, uint8_t* data,
                                                 const img::Size& size, uint8_t* bufferData,
                                                 std::shared_ptr<IfcFixedFormatBufferPool> pool,
                                                 std::shared_ptr<IfcBufferPool> ownerPool);

}  // namespace img::buffer
