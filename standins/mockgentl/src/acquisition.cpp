// The mock's acquisition: one worker per running data stream fills the queued
// buffers in order and announces each through the stream's new-buffer event.

#include <algorithm>
#include <cstring>

#include "mock.h"

namespace mock {

namespace {

uint32_t BytesPerPixel(uint32_t pixelFormat) {
  const uint32_t bits = (pixelFormat >> 16) & 0xFF;
  return bits > 8 ? 2 : 1;
}

size_t ImageSize(const DeviceCfg& d) {
  const PortData& r = *d.remotePort;
  return static_cast<size_t>(ReadU32(r, mocktl::kWidthAddress)) * ReadU32(r, mocktl::kHeightAddress) *
         BytesPerPixel(ReadU32(r, mocktl::kPixelFormatAddress));
}

bool ChunksOn(const DeviceCfg& d) {
  return S().settings.chunkMode || ReadU32(*d.remotePort, mocktl::kChunkModeActiveAddress) != 0;
}

// Chunk data in the USB3 Vision layout: each chunk's data is followed by its
// 4-byte ID and 4-byte length, so a reader walks it from the end.
constexpr size_t kChunkTrailer = 8;
constexpr size_t kChunkValues = 3;

size_t ChunkOverhead() { return kChunkTrailer + kChunkValues * (4 + kChunkTrailer); }

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Pixel (x, y) of frame n is (x + y + n), wrapped to the pixel's width.
void FillImage(uint8_t* dst, size_t capacity, uint32_t width, uint32_t height, uint32_t bpp, uint64_t n) {
  const size_t row = static_cast<size_t>(width) * bpp;
  for (uint32_t y = 0; y < height; ++y) {
    const size_t at = y * row;
    if (at >= capacity) return;
    const size_t len = std::min(row, capacity - at);
    uint8_t* p = dst + at;
    if (bpp == 1) {
      const auto start = static_cast<uint8_t>(y + n);
      for (size_t x = 0; x < len; ++x) p[x] = static_cast<uint8_t>(start + x);
    } else {
      for (size_t x = 0; x + 1 < len; x += 2) {
        const auto v = static_cast<uint16_t>(x / 2 + y + n);
        std::memcpy(p + x, &v, 2);
      }
    }
  }
}

void Fill(StreamObj& st, BufferObj& b) {
  DeviceCfg& d = *st.cfg;
  const PortData& r = *d.remotePort;
  const auto& settings = S().settings;
  b.frameId = st.nextFrameId++;
  b.timestamp = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
  b.width = ReadU32(r, mocktl::kWidthAddress);
  b.height = ReadU32(r, mocktl::kHeightAddress);
  b.pixelFormat = ReadU32(r, mocktl::kPixelFormatAddress);
  const uint32_t bpp = BytesPerPixel(b.pixelFormat);
  b.imageSize = ImageSize(d);
  b.chunks.clear();
  b.chunkPayload = 0;
  b.parts = settings.multiPart;
  b.payloadType = PAYLOAD_TYPE_IMAGE;
  size_t need = b.imageSize;
  if (b.parts > 0) {
    b.payloadType = PAYLOAD_TYPE_MULTI_PART;
    need = b.imageSize * b.parts;
    for (uint32_t i = 0; i < b.parts; ++i)
      if (i * b.imageSize < b.size)
        FillImage(b.base + i * b.imageSize, b.size - i * b.imageSize, b.width, b.height, bpp, b.frameId + i);
  } else {
    FillImage(b.base, b.size, b.width, b.height, bpp, b.frameId);
  }
  if (b.parts == 0 && ChunksOn(d)) {
    need = b.imageSize + ChunkOverhead();
    if (need <= b.size) {
      b.payloadType = PAYLOAD_TYPE_CHUNK_DATA;
      uint8_t* p = b.base + b.imageSize;
      Put32(p, static_cast<uint32_t>(mocktl::kChunkIdImage));
      Put32(p + 4, static_cast<uint32_t>(b.imageSize));
      b.chunks.push_back({mocktl::kChunkIdImage, 0, b.imageSize});
      size_t at = b.imageSize + kChunkTrailer;
      const std::pair<uint64_t, uint32_t> values[kChunkValues] = {{mocktl::kChunkIdWidth, b.width},
                                                                  {mocktl::kChunkIdHeight, b.height},
                                                                  {mocktl::kChunkIdPixelFormat, b.pixelFormat}};
      for (const auto& [id, value] : values) {
        Put32(b.base + at, value);
        Put32(b.base + at + 4, static_cast<uint32_t>(id));
        Put32(b.base + at + 8, 4);
        b.chunks.push_back({id, at, 4});
        at += 4 + kChunkTrailer;
      }
      b.chunkPayload = need;
    }
  }
  b.largerThanBuffer = need > b.size;
  b.incomplete = b.largerThanBuffer || (settings.incompleteEvery != 0 && b.frameId % settings.incompleteEvery == 0);
  b.sizeFilled = std::min(need, b.size);
  if (b.incomplete && !b.largerThanBuffer) b.sizeFilled /= 2;
  b.filled = true;
  b.queued = false;
}

void Run(std::shared_ptr<StreamObj> stream) {
  StreamObj& st = *stream;
  std::unique_lock<std::mutex> lock(S().mu);
  auto due = Clock::now();
  for (;;) {
    st.wake.wait(lock, [&] {
      return st.stopRequested ||
             (!st.input.empty() && (st.toAcquire == GENTL_INFINITE || st.deliveredThisRun < st.toAcquire));
    });
    if (st.stopRequested) return;
    if (S().settings.frameRate > 0) {
      if (st.wake.wait_until(lock, due, [&] { return st.stopRequested; })) return;
      due += std::chrono::nanoseconds(static_cast<int64_t>(1e9 / S().settings.frameRate));
      if (due < Clock::now()) due = Clock::now();
      if (st.input.empty()) continue;  // flushed meanwhile
    }
    BufferObj* b = st.input.front();
    st.input.pop_front();
    Fill(st, *b);
    ++st.delivered;
    ++st.deliveredThisRun;
    EVENT_NEW_BUFFER_DATA d{b, b->priv};
    EventData data;
    data.bytes.assign(reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + sizeof d);
    if (PostLocked(&st, EVENT_NEW_BUFFER, std::move(data)) == 0) st.output.push_back(b);
  }
}

}  // namespace

uint32_t PayloadSize(DeviceCfg& device) {
  const size_t image = ImageSize(device);
  const auto& settings = S().settings;
  if (settings.multiPart > 0) return static_cast<uint32_t>(image * settings.multiPart);
  return static_cast<uint32_t>(ChunksOn(device) ? image + ChunkOverhead() : image);
}

void StartWorker(const std::shared_ptr<StreamObj>& stream) { stream->worker = std::thread(Run, stream); }

std::thread TakeWorker(StreamObj& st) {
  st.stopRequested = true;
  st.acquiring = false;
  st.wake.notify_all();
  return std::move(st.worker);
}

int PostLocked(void* source, int32_t type, EventData data) {
  int taken = 0;
  for (auto& [h, o] : S().live) {
    if (o->kind != Kind::Event || !o->open) continue;
    auto& ev = static_cast<EventObj&>(*o);
    if (ev.type != type || (source && ev.source != source)) continue;
    ev.queue.push_back(data);
    ++ev.fired;
    ++taken;
    ev.cv.notify_all();
  }
  return taken;
}

void OnRemoteWrite(DeviceCfg& device, uint64_t address, size_t size) {
  auto touches = [&](uint64_t reg) { return address <= reg && reg < address + size; };
  PortData& r = *device.remotePort;
  // A camera's command register reads 0 again once the command has run.
  for (const uint64_t command : {mocktl::kAcquisitionStartAddress, mocktl::kAcquisitionStopAddress})
    if (touches(command)) WriteU32(r, command, 0);
  if (touches(mocktl::kDeviceResetAddress) && ReadU32(r, mocktl::kDeviceResetAddress) != 0) {
    WriteU32(r, mocktl::kDeviceResetAddress, 0);
    // A firmware written before the reset is what the camera runs after it.
    auto& firmware = device.files[0];
    if (!firmware.empty()) {
      device.version.assign(firmware.begin(), firmware.end());
      device.version = device.version.c_str();
      WriteText(r, mocktl::kFirmwareVersionAddress, device.version);
    }
    device.present = false;
    device.backAt = Clock::now() + std::chrono::milliseconds(S().settings.resetMs);
  }
  if (touches(mocktl::kFileOperationExecuteAddress) && ReadU32(r, mocktl::kFileOperationExecuteAddress) != 0) {
    WriteU32(r, mocktl::kFileOperationExecuteAddress, 0);
    auto& file = device.files[ReadU32(r, mocktl::kFileSelectorAddress)];
    const uint32_t offset = ReadU32(r, mocktl::kFileAccessOffsetAddress);
    const uint32_t length =
        std::min<uint32_t>(ReadU32(r, mocktl::kFileAccessLengthAddress), mocktl::kFileAccessBufferLength);
    uint8_t* buffer = r.memory.data() + mocktl::kFileAccessBufferAddress;
    uint32_t status = 0, result = 0;
    switch (ReadU32(r, mocktl::kFileOperationSelectorAddress)) {
      case 0:  // Open: writing starts a new file
        if (ReadU32(r, mocktl::kFileOpenModeAddress) == 1) file.clear();
        break;
      case 1: break;  // Close
      case 2:         // Read
        if (offset <= file.size()) {
          result = static_cast<uint32_t>(std::min<size_t>(length, file.size() - offset));
          CopyBytes(buffer, file.data() + offset, result);
        } else {
          status = 1;
        }
        break;
      case 3:  // Write
        if (file.size() < offset + length) file.resize(offset + length);
        CopyBytes(file.data() + offset, buffer, length);
        result = length;
        break;
      case 4: file.clear(); break;  // Delete
      default: status = 1;
    }
    WriteU32(r, mocktl::kFileOperationStatusAddress, status);
    WriteU32(r, mocktl::kFileOperationResultAddress, result);
  }
}

}  // namespace mock
