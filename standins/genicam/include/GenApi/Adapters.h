// GenApi stand-in: the chunk adapters, which connect the chunk ports of a node
// map (Port nodes with a ChunkID) to the chunks of an acquired buffer, and the
// event adapters, which connect its event ports (Port nodes with an EventID)
// to the data of an event message.
#pragma once

#include <cstdint>
#include <memory>

#include "GenApi/GenApi.h"

namespace GenApi_3_2_TAVREN {

struct AttachStatistics_t {
  int NumChunkPorts = 0;      // chunk ports of the node map
  int NumChunks = 0;          // chunks found in the buffer
  int NumAttachedChunks = 0;  // chunks a port took
};

class GENAPI_API CChunkAdapter {
public:
  virtual ~CChunkAdapter();
  // Whether the buffer's bytes parse as this transport's chunk layout: trailers
  // read from the end that cover the buffer exactly. A trailer of length 0, or of
  // more than the bytes before it, is no chunk, and the buffer then holds no layout.
  virtual bool CheckBufferLayout(uint8_t* buffer, int64_t bufferLength);
  // Parses the layout and connects each chunk port to its chunk (of two with its
  // ID, the later); a port whose chunk is absent is left unconnected (its features
  // read as not available). Only what the ports take is kept. A buffer that holds
  // no layout is refused with InvalidArgumentException, and the buffer attached
  // before is detached.
  virtual void AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr);
  virtual void DetachBuffer();
  // A buffer of the attached layout at another address: the chunks keep their
  // offsets while the buffer has the attached length and its trailers where the
  // kept chunks end hold the IDs and lengths they held; otherwise it is parsed
  // and attached afresh (AttachBuffer), so no read leaves it and no chunk of
  // another frame is answered. Without a length the caller vouches for a buffer
  // of the attached length.
  virtual void UpdateBuffer(uint8_t* baseOfBuffer);
  virtual void UpdateBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr);

  struct Impl;

protected:
  CChunkAdapter(INodeMap* nodeMap, int64_t maxChunkCacheSize, int layout);

private:
  std::unique_ptr<Impl> impl_;
};

// Each chunk's data followed by its ID and length, u32 big-endian, read from the end.
class GENAPI_API CChunkAdapterGEV : public CChunkAdapter {
public:
  explicit CChunkAdapterGEV(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
};

// Each chunk's data followed by its ID and length, u32 little-endian, read from the end.
class GENAPI_API CChunkAdapterU3V : public CChunkAdapter {
public:
  explicit CChunkAdapterU3V(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
};

// IIDC (the extended data stream): each chunk's data followed by a 24-byte
// trailer, read from the end: the chunk's GUID as it lies in memory (Data1 u32,
// Data2 u16, Data3 u16 little-endian, then Data4's 8 bytes; the port's ChunkID
// is its 32 hex digits in that order), the data length u32 and its bitwise
// inverse u32, little-endian. A CRC quadlet may close the buffer: the CRC-16
// (polynomial 0x1021, start 0) of every byte before it in its low half, zeros
// in its high half.
class GENAPI_API CChunkAdapterDcam : public CChunkAdapter {
public:
  explicit CChunkAdapterDcam(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
  // Whether the chunks end 4 bytes short of the buffer, on a quadlet that can be a CRC.
  bool HasCRC(uint8_t* buffer, int64_t bufferLength);
  // Whether that quadlet holds the CRC of the bytes before it; false without one.
  bool CheckCRC(uint8_t* buffer, int64_t bufferLength);
};

class GENAPI_API CEventAdapter {
public:
  virtual ~CEventAdapter();
  // One event message as the transport delivers it; the ports of its event ID
  // take a copy of its data. A message too short for its header is ignored.
  virtual void DeliverMessage(const uint8_t message[], uint32_t numBytes);

  struct Impl;

protected:
  CEventAdapter(INodeMap* nodeMap, int layout);

private:
  std::unique_ptr<Impl> impl_;
};

// A GVCP event packet: 8-byte header, then event ID (u16 big-endian) at 10 and the data from 24.
class GENAPI_API CEventAdapterGEV : public CEventAdapter {
public:
  explicit CEventAdapterGEV(INodeMap* nodeMap = nullptr);
};

// A USB3 Vision event command: 12-byte prefix, reserved u16, event ID u16 at 14,
// timestamp u64 at 16, the data from 24, all little-endian.
class GENAPI_API CEventAdapterU3V : public CEventAdapter {
public:
  explicit CEventAdapterU3V(INodeMap* nodeMap = nullptr);
};

// An IIDC event over IEEE 1394, in bus order (big-endian): reserved u16, event
// ID u16 at 2, timestamp u64 at 4, the data from 12.
class GENAPI_API CEventAdapter1394 : public CEventAdapter {
public:
  explicit CEventAdapter1394(INodeMap* nodeMap = nullptr);
};

// A GenCP event command over Camera Link, big-endian: preamble 0x0100, two
// CRC-16s, channel ID, flags, command ID 0x0C00 at 10, the length of what
// follows the 16-byte header at 12, request ID; then reserved u16, event ID
// u16 at 18, timestamp u64 at 20, the data from 28 to the command's length.
// Messages of another preamble or command are ignored.
class GENAPI_API CEventAdapterCL : public CEventAdapter {
public:
  explicit CEventAdapterCL(INodeMap* nodeMap = nullptr);
};

}  // namespace GenApi_3_2_TAVREN
