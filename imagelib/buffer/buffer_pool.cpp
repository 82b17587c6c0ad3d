#include "buffer/buffer_pool.h"

#include <cstring>
#include <stdexcept>

#include "core/format_dispatch.h"
#include "core/status.h"
#include "platform/large_buffer.h"

namespace img::buffer {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeBufferException;

namespace {
// Error locations of this source; the numbers are part of the texts callers see.
constexpr int kLineInvalidFormat = 84;
constexpr int kLineExhausted = 121;
constexpr int kLineHandedOver = 276;
constexpr int kLineNoRoom = 131;

// A block's map and free-list entries and its allocation's own header come to more.
constexpr uint64_t kBlockBookkeeping = 64;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? ~uint64_t{0} : sum;
}
}  // namespace

uint64_t BlocksCost(uint64_t count, uint64_t bytes) {
  uint64_t cost = 0;
  // Zero-byte blocks still take a byte each (AllocBuffer).
  const uint64_t each = SaturatingAdd(bytes == 0 ? 1 : bytes, kBlockBookkeeping);
  return __builtin_mul_overflow(count, each, &cost) ? ~uint64_t{0} : cost;
}

void RequireRoomForBlocks(uint64_t count, uint64_t bytes, uint64_t alsoNeeded) {
  if (count == 0 && alsoNeeded == 0) return;
  if (SaturatingAdd(BlocksCost(count, bytes), alsoNeeded) <= platform::memoryCeiling()) return;
  throw MakeBufferException(ImgStatusCode::ResourceExhaustedZorpu,
                            Location("img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@", kLineNoRoom),
                            "Buffer pool: " + std::to_string(count) + " buffers of " + std::to_string(bytes) +
                                " bytes do not fit in memory!");
}

// ---------------------------------------------------------------- multi-format pool

std::shared_ptr<MultiFormatBufferPool> MultiFormatBufferPool::Create(
    std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory, uint64_t minimum) {
  return std::make_shared<MultiFormatBufferPool>(std::move(factory), minimum);
}

std::shared_ptr<MultiFormatBufferPool> MultiFormatBufferPool::Create(
    std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory, uint64_t minimum,
    PixelFormatId format, const img::Size& size) {
  auto pool = Create(std::move(factory), minimum);
  pool->PreAllocate(format, size, minimum);
  return pool;
}

MultiFormatBufferPool::MultiFormatBufferPool(
    std::shared_ptr<IfcFixedFormatBufferPoolFactory> factory, uint64_t minimum)
    : factory_(std::move(factory)), minimum_(minimum) {}

std::shared_ptr<IfcFixedFormatBufferPool> MultiFormatBufferPool::FindSizePool(uint64_t bytes) const {
  std::lock_guard lock(mutex_);
  auto it = sizePools_.find(bytes);
  return it == sizePools_.end() ? nullptr : it->second;
}

std::shared_ptr<IfcFixedFormatBufferPool> MultiFormatBufferPool::GetOrCreateSizePool(
    uint64_t bytes, uint64_t minimum) {
  if (auto found = FindSizePool(bytes)) return found;
  // The new size pool allocates its minimum now, outside this pool's mutex.
  std::shared_ptr<IfcBufferPool> self = shared_from_this();
  auto created = factory_->CreatePool(bytes, minimum, ~uint64_t{0}, self);
  std::lock_guard lock(mutex_);
  sizePools_[bytes] = created;
  return created;
}

std::shared_ptr<IfcImageBuffer> MultiFormatBufferPool::CreateBuffer(PixelFormatId format,
                                                                    const img::Size& size) {
  const uint64_t bytes = ByteCountOf(format, size);
  return GetOrCreateSizePool(bytes, minimum_.load())->CreateBuffer(format, size);
}

void MultiFormatBufferPool::Clear() {
  decltype(sizePools_) dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(sizePools_);
  }
  // Size pools die outside the mutex; lent buffers keep theirs alive.
}

void MultiFormatBufferPool::WaitForAllBuffers() {
  std::lock_guard lock(mutex_);
  for (auto& [bytes, pool] : sizePools_) pool->WaitForAllBuffers();
}

uint64_t MultiFormatBufferPool::NumBuffers() const {
  std::lock_guard lock(mutex_);
  uint64_t n = 0;
  for (const auto& [bytes, pool] : sizePools_) n += pool->NumBuffers();
  return n;
}

uint64_t MultiFormatBufferPool::NumBuffersInUse() const {
  std::lock_guard lock(mutex_);
  uint64_t n = 0;
  for (const auto& [bytes, pool] : sizePools_) n += pool->NumBuffersInUse();
  return n;
}

uint64_t MultiFormatBufferPool::TotalBytes() const {
  std::lock_guard lock(mutex_);
  uint64_t n = 0;
  for (const auto& [bytes, pool] : sizePools_) n += pool->TotalBytes();
  return n;
}

void MultiFormatBufferPool::PreAllocate(PixelFormatId format, const img::Size& size,
                                        uint64_t count) {
  const uint64_t bytes = ByteCountOf(format, size);
  // A refused count leaves the pool's minimum as it was.
  RequireRoomForBlocks(count, bytes);
  minimum_.store(count);
  auto pool = GetOrCreateSizePool(bytes, count);
  if (pool->NumBuffers() < count) pool->SetMinBuffers(count);
}

// ---------------------------------------------------------------- size pool

std::shared_ptr<IfcFixedFormatBufferPoolFactory> FixedFormatVectorBufferPool::Factory::Create() {
  return std::make_shared<Factory>();
}

std::shared_ptr<IfcFixedFormatBufferPool> FixedFormatVectorBufferPool::Factory::CreatePool(
    uint64_t bufferBytes, uint64_t minBuffers, uint64_t maxBuffers,
    const std::shared_ptr<IfcBufferPool>& owner) {
  return std::make_shared<FixedFormatVectorBufferPool>(bufferBytes, minBuffers, maxBuffers, owner);
}

FixedFormatVectorBufferPool::FixedFormatVectorBufferPool(uint64_t bufferBytes, uint64_t minBuffers,
                                                         uint64_t maxBuffers,
                                                         const std::shared_ptr<IfcBufferPool>& owner)
    : bufferBytes_(bufferBytes), minBuffers_(minBuffers), maxBuffers_(maxBuffers), owner_(owner) {
  FillToMinimum();
}

uint8_t* FixedFormatVectorBufferPool::AllocBuffer() {
  if (buffers_.size() >= maxBuffers_)
    throw MakeBufferException(ImgStatusCode::ResourceExhaustedZorpu,
                              Location("img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@", kLineExhausted),
                              "Buffer pool exhausted! (Reached buffer limit)");
  // Zero-byte blocks still get one byte of their own, so that each block has a distinct
  // identity and filling to the minimum ends.
  std::vector<uint8_t> block(bufferBytes_ == 0 ? 1 : bufferBytes_, uint8_t{0});
  uint8_t* key = block.data();
  buffers_.emplace(key, std::move(block));
  return key;
}

void FixedFormatVectorBufferPool::FillToMinimum() {
  if (buffers_.size() < minBuffers_) RequireRoomForBlocks(minBuffers_ - buffers_.size(), bufferBytes_);
  while (buffers_.size() < minBuffers_) freeList_.push_back(AllocBuffer());
}

std::shared_ptr<IfcImageBuffer> FixedFormatVectorBufferPool::CreateBuffer(PixelFormatId format,
                                                                         const img::Size& size) {
  std::unique_ptr<IfcImageBuffer> made;
  {
    std::unique_lock lock(mutex_);
    const uint64_t bytes = ByteCountOf(format, size);
    if (bytes != bufferBytes_)
      throw MakeBufferException(ImgStatusCode::InvalidParameterZorpu,
                                Location("img::buffer::FixedFormatVectorBufferPool::AllocBuffer()@", kLineInvalidFormat),
                                "Pool: Invalid buffer format!");
    const bool reused = !freeList_.empty();
    uint8_t* block = reused ? freeList_.back() : AllocBuffer();
    if (reused) freeList_.pop_back();
    try {
      uint8_t* data = bufferBytes_ == 0 ? nullptr : block;
      made = MakePooledBuffer(format, data, size, block, shared_from_this(), owner_.lock());
    } catch (...) {
      // A block no buffer object holds goes back to the free list, or waits would hang.
      freeList_.push_back(block);
      throw;
    }
  }
  // Turn it into a shared buffer outside the mutex: if that fails, the buffer returns its
  // block through ReturnBuffer, which takes the mutex.
  return std::shared_ptr<IfcImageBuffer>(std::move(made));
}

void FixedFormatVectorBufferPool::WaitLocked(std::unique_lock<std::mutex>& lock) {
  returned_.wait(lock, [this] { return freeList_.size() == buffers_.size(); });
}

void FixedFormatVectorBufferPool::WaitForAllBuffers() {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
}

void FixedFormatVectorBufferPool::Clear() {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  freeList_.clear();
  buffers_.clear();
  FillToMinimum();
}

uint64_t FixedFormatVectorBufferPool::NumBuffers() const {
  std::lock_guard lock(mutex_);
  return buffers_.size();
}

uint64_t FixedFormatVectorBufferPool::NumBuffersInUse() const {
  std::lock_guard lock(mutex_);
  return buffers_.size() - freeList_.size();
}

uint64_t FixedFormatVectorBufferPool::MinBuffers() const {
  std::lock_guard lock(mutex_);
  return minBuffers_;
}

void FixedFormatVectorBufferPool::SetMinBuffers(uint64_t count) {
  std::lock_guard lock(mutex_);
  // A refused minimum is not kept: Clear fills to the one before.
  if (buffers_.size() < count) RequireRoomForBlocks(count - buffers_.size(), bufferBytes_);
  minBuffers_ = count;
  FillToMinimum();
}

void FixedFormatVectorBufferPool::ReturnBuffer(uint8_t* bufferData) {
  {
    std::lock_guard lock(mutex_);
    freeList_.push_back(bufferData);
  }
  returned_.notify_all();
}

// ---------------------------------------------------------------- pooled buffers

PooledImageBuffer::~PooledImageBuffer() {
  if (pool && !handedOver) pool->ReturnBuffer(bufferData);
}

namespace {
constexpr bool IsRetypeTarget(PixelFormatId f) {
  return f == pf::BayerGR8 || f == pf::BayerRG8 || f == pf::BayerGB8 ||
         f == pf::BayerBG8 || f == pf::BayerGR10p || f == pf::BayerRG10p || f == pf::BayerGB10p ||
         f == pf::BayerBG10p || f == pf::BayerGR12p || f == pf::BayerRG12p ||
         f == pf::BayerGB12p || f == pf::BayerBG12p || f == pf::BayerGR10 || f == pf::BayerRG10 ||
         f == pf::BayerGB10 || f == pf::BayerBG10 || f == pf::BayerGR12 || f == pf::BayerRG12 ||
         f == pf::BayerGB12 || f == pf::BayerBG12;
}
}  // namespace

// One dispatch for every source format: the new pooled buffer over the same block.
std::shared_ptr<IfcImageBuffer> MakeRetypedPooledBuffer(
    PixelFormatId newFormat, uint8_t* data, const img::Size& size, uint8_t* bufferData,
    const std::shared_ptr<IfcFixedFormatBufferPool>& pool,
    const std::shared_ptr<IfcBufferPool>& ownerPool) {
  if (!IsRetypeTarget(newFormat)) throw std::runtime_error("Enum-Switch violation!");
  return VisitTemplateFormat(newFormat, [&](auto f) -> std::shared_ptr<IfcImageBuffer> {
    constexpr PixelFormatId target = decltype(f)::value;
    if constexpr (IsRetypeTarget(target)) {
      return std::make_shared<TPooledImageBuffer<target>>(data, size, bufferData, pool, ownerPool);
    } else {
      throw std::runtime_error("Enum-Switch violation!");
    }
  });
}

template <PixelFormatId fmt>
std::shared_ptr<IfcImageBuffer> TPooledImageBuffer<fmt>::Clone() const {
  std::shared_ptr<IfcImageBuffer> copy;
  const img::Size size = this->Size();
  if (ownerPool)
    copy = ownerPool->CreateBuffer(fmt, size);
  else if (pool)
    copy = pool->CreateBuffer(fmt, size);
  else
    return nullptr;
  const uint64_t n = this->ByteCount();
  if (n != 0) std::memcpy(copy->Data(), data, n);
  return copy;
}

template <PixelFormatId fmt>
std::shared_ptr<IfcImageBuffer> TPooledImageBuffer<fmt>::ChangePixelFormat(PixelFormatId newFormat) {
  CheckPixelFormatChange(*this, newFormat);
  // A block has one owner: a buffer that already handed it on has nothing left to give.
  if (handedOver)
    throw MakeBufferException(
        ImgStatusCode::InvalidBufferZorpu,
        Location("img::buffer::TPooledImageBuffer<" + std::to_string(fmt) + ">::ChangePixelFormat()@",
                 kLineHandedOver),
        "Buffer memory was already handed over!");
  auto retyped = MakeRetypedPooledBuffer(newFormat, data, this->Size(), bufferData, pool, ownerPool);
  handedOver = true;
  return retyped;
}

#define PXCORE_INSTANTIATE_TPOOL(id) template class TPooledImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_INSTANTIATE_TPOOL)
#undef PXCORE_INSTANTIATE_TPOOL

std::unique_ptr<IfcImageBuffer> MakePooledBuffer(PixelFormatId format, uint8_t* data,
                                                 const img::Size& size, uint8_t* bufferData,
                                                 std::shared_ptr<IfcFixedFormatBufferPool> pool,
                                                 std::shared_ptr<IfcBufferPool> ownerPool) {
  return MakeFormatClass<TPooledImageBuffer, IfcImageBuffer>(format, data, size, bufferData, pool,
                                                             ownerPool);
}

}  // namespace img::buffer
