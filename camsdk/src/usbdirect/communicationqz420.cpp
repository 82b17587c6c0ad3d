// The USB-direct link: its parameter tables, opening and closing, the
// parameter readers and writers, the raw command access and the driver's version.
#include "usbdirect/communicationqz420.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "entry/sdkframe.h"
#include "platform/installed_drivers.h"
#include "platform/version_info.h"

namespace {

constexpr uint32_t kCountKeep = 1, kCountTextError = 2;
constexpr uint32_t kKeepCount = kCountKeep, kTextError = kCountTextError;
constexpr tagCAM_ERROR kWriterArgumentError = static_cast<tagCAM_ERROR>(106);
// The data length is a 16-bit byte count.
constexpr uint32_t kMaxBlockValues = 16383;

template <class T>
constexpr QZ420Variant VariantOf() {
  if constexpr (std::is_same_v<T, uint8_t>) return QZ420Variant::Text;
  else if constexpr (std::is_same_v<T, int32_t>) return QZ420Variant::Signed;
  else return QZ420Variant::Unsigned;
}

#define QZ420_ROW(id, NAME, Name, code, code2, Type, shape, count, rslot, wslot, flags, r, w)                          \
  QZ420ParamRow{id,    code,  code2, VariantOf<Type>(), r, w, QZ420Shape::shape, count, rslot, wslot,                \
                ((flags) & kCountKeep) != 0, ((flags) & kCountTextError) != 0},
#define QZ420_RO(...) QZ420_ROW(__VA_ARGS__, true, false)
#define QZ420_WO(...) QZ420_ROW(__VA_ARGS__, false, true)
#define QZ420_RW(...) QZ420_ROW(__VA_ARGS__, true, true)
constexpr QZ420ParamRow kParams[] = {
#include "usbdirect/qz420params.inc"
};
#undef QZ420_RO
#undef QZ420_WO
#undef QZ420_RW
#undef QZ420_ROW

// The list is in slot order: slots run on without a gap from 16 to 123, a writer before its reader.
constexpr bool SlotsInOrder() {
  int32_t next = 16;
  for (const auto& row : kParams) {
    if (row.writerSlot != 0 && row.writerSlot != next++) return false;
    if (row.readerSlot != 0 && row.readerSlot != next++) return false;
    if ((row.readerSlot != 0) != row.readable || (row.writerSlot != 0) != row.writable) return false;
  }
  return next == 124;
}
static_assert(SlotsInOrder());
static_assert(std::size(kParams) == 65);

// The table by identifier.
constexpr std::array<const QZ420ParamRow*, ID_CAM_CMD_END> MakeIndex() {
  std::array<const QZ420ParamRow*, ID_CAM_CMD_END> index{};
  for (const auto& row : kParams) index[static_cast<std::size_t>(row.id)] = &row;
  return index;
}
constexpr auto kIndex = MakeIndex();

#define QZ420_TRACE(source, format, ...) SENCOR_MEMBER_TRACE(L"CCommunicationQZ420::" source, format __VA_OPT__(, ) __VA_ARGS__)

}  // namespace

const QZ420ParamRow* FindQZ420Param(int32_t id) {
  if (id < 0 || id >= ID_CAM_CMD_END) return nullptr;
  return kIndex[static_cast<std::size_t>(id)];
}

std::span<const QZ420ParamRow> QZ420ParamTable() { return kParams; }

CCommunicationQZ420::CCommunicationQZ420() = default;

CCommunicationQZ420::~CCommunicationQZ420() {
  // A request thread left running would read into the buffers freed below.
  StopThreads();
}

int CCommunicationQZ420::Initialize(int32_t deviceIndex, uint32_t frameLength) {
  StopThreads();
  try {
    const auto paths = platform::deviceInterfaces(GUID_QZ420_DEVICE_INTERFACE);
    std::unique_ptr<platform::DeviceHandle> device, pipe;
    if (deviceIndex >= 0 && static_cast<std::size_t>(deviceIndex) < paths.size()) {
      const std::string& path = paths[static_cast<std::size_t>(deviceIndex)];
      uint32_t error = 0;
      device = platform::DeviceHandle::open(path, platform::kGenericRead | platform::kGenericWrite,
                                            platform::kFileShareRead | platform::kFileShareWrite, &error);
      const std::string pipePath = path + "\\PIPE00";
      if (device && pipePath.size() < 260)
        pipe = platform::DeviceHandle::open(pipePath, platform::kGenericRead, platform::kFileShareRead, &error);
    }
    if (!device || !pipe) {
      m_lastError = kCAM_API_LIB_INITIALIZE_ERROR;
      return 0;  // whatever was opened closes here
    }
    if (frameLength != 0) {
      for (int i = 0; i < 2; ++i) {
        auto record = std::make_unique<tagQZ420_FRAME_RECORD>();
        record->buffer.reset(new uint8_t[frameLength]);
        m_frameRecords.push_back(std::move(record));
      }
      m_frameLength = frameLength;
    }
    m_device = std::move(device);
    m_pipe = std::move(pipe);
    m_lost = false;
    return 1;
  } catch (const std::bad_alloc&) {
    m_lastError = kCAM_OUT_OF_MEMORY;
    return 0;
  }
}

int CCommunicationQZ420::Finalize() {
  StopThreads();
  m_pipe.reset();
  m_device.reset();
  m_frameRecords.clear();
  return 1;
}

int CCommunicationQZ420::InstructCamera(int32_t instruction) {
  QZ420_TRACE("InstructCamera", "CCommunicationQZ420::InstructCamera Instruct:%d\n", instruction);
  switch (instruction) {
    case ID_INSTRUCT_LV_START: return StartRequestThread_Lv();
    case ID_INSTRUCT_LV_STOP: return StopRequestThread_Lv();
    case ID_INSTRUCT_SIA_START: return StartRequestThread_Sia();
    case ID_INSTRUCT_SIA_STOP: return StopRequestThread_Sia();
    default: return 0;
  }
}

// ---- parameters by identifier -------------------------------------------------------

template <class T>
int CCommunicationQZ420::CallWriter(int32_t id, const T* values, uint32_t count) {
  switch (id) {
#define QZ420_CASE(id_, NAME, Name, code, code2, Type, ...) \
  case id_:                                           \
    if constexpr (std::is_same_v<T, Type>) return Set##Name(values, count); \
    return 0;
#define QZ420_RO(...)
#define QZ420_WO QZ420_CASE
#define QZ420_RW QZ420_CASE
#include "usbdirect/qz420params.inc"
#undef QZ420_RO
#undef QZ420_WO
#undef QZ420_RW
#undef QZ420_CASE
    default: return 0;
  }
}

template <class T>
int CCommunicationQZ420::CallReader(int32_t id, T* values, uint32_t* count) {
  switch (id) {
#define QZ420_CASE(id_, NAME, Name, code, code2, Type, ...) \
  case id_:                                           \
    if constexpr (std::is_same_v<T, Type>) return Get##Name(values, count); \
    return 0;
#define QZ420_RO QZ420_CASE
#define QZ420_WO(...)
#define QZ420_RW QZ420_CASE
#include "usbdirect/qz420params.inc"
#undef QZ420_RO
#undef QZ420_WO
#undef QZ420_RW
#undef QZ420_CASE
    default: return 0;
  }
}

#define QZ420_SET_GET(T)                                                                                    \
  int CCommunicationQZ420::SetCameraParam(int32_t id, const T* values, uint32_t count) {                   \
    QZ420_TRACE("SetCameraParam", "CCommunicationQZ420::SetCameraParam Command:%d\n", id);                  \
    const QZ420ParamRow* row = FindQZ420Param(id);                                                          \
    if (!row || row->variant != VariantOf<T>() || !row->writable) return 0;                                 \
    return CallWriter<T>(id, values, count);                                                                \
  }                                                                                                         \
  int CCommunicationQZ420::GetCameraParam(int32_t id, T* values, uint32_t* count) {                        \
    QZ420_TRACE("GetCameraParam", "CCommunicationQZ420::GetCameraParam Command:%d\n", id);                  \
    const QZ420ParamRow* row = FindQZ420Param(id);                                                          \
    if (!row || row->variant != VariantOf<T>() || !row->readable) return 0;                                 \
    return CallReader<T>(id, values, count);                                                                \
  }
QZ420_SET_GET(uint8_t)
QZ420_SET_GET(uint32_t)
QZ420_SET_GET(int32_t)
#undef QZ420_SET_GET

// The slots: each reader and writer is its identifier's shape routine.
#define QZ420_READER(id, Name, Type) \
  int CCommunicationQZ420::Get##Name(Type* values, uint32_t* count) { return ReadParam<Type>(id, values, count); }
#define QZ420_WRITER(id, Name, Type) \
  int CCommunicationQZ420::Set##Name(const Type* values, uint32_t count) { return WriteParam<Type>(id, values, count); }
#define QZ420_RO(id, NAME, Name, code, code2, Type, ...) QZ420_READER(id, Name, Type)
#define QZ420_WO(id, NAME, Name, code, code2, Type, ...) QZ420_WRITER(id, Name, Type)
#define QZ420_RW(id, NAME, Name, code, code2, Type, ...) QZ420_WRITER(id, Name, Type) QZ420_READER(id, Name, Type)
#include "usbdirect/qz420params.inc"
#undef QZ420_RO
#undef QZ420_WO
#undef QZ420_RW
#undef QZ420_READER
#undef QZ420_WRITER

template <class T>
int CCommunicationQZ420::ReadParam(int32_t id, T* values, uint32_t* count) {
  const QZ420ParamRow& row = *FindQZ420Param(id);
  if (!count) return 0;
  if (!values) {
    *count = row.count;
    return 1;
  }
  if (*count < row.count) {
    if (row.textError) m_lastError = kCAM_API_INTERNAL_ERROR;
    return 0;
  }
  int ok = 0;
  if constexpr (std::is_same_v<T, uint8_t>) {
    ok = ReadCommandBytes(row.code, values, row.count);
  } else {
    auto* out = reinterpret_cast<uint32_t*>(values);
    uint32_t v[4] = {};
    switch (row.shape) {
      case QZ420Shape::Range:
        // Current value, minimum, maximum: the range is the last two.
        if ((ok = ReadCommandDwords(row.code, v, 3))) {
          out[0] = v[1];
          out[1] = v[2];
        }
        break;
      case QZ420Shape::Area:
        // On the wire width, height, x, y; for the caller x, y, width, height.
        if ((ok = ReadCommandDwords(row.code, v, 4))) {
          out[0] = v[2];
          out[1] = v[3];
          out[2] = v[0];
          out[3] = v[1];
        }
        break;
      case QZ420Shape::Pair:
        ok = ReadCommandDwords(row.code, &out[0], 1) && ReadCommandDwords(row.code2, &out[1], 1);
        break;
      default: ok = ReadCommandDwords(row.code, out, row.count); break;
    }
  }
  if (!ok) return 0;
  if (!row.keepCount) *count = row.count;
  return 1;
}

template <class T>
int CCommunicationQZ420::WriteParam(int32_t id, const T* values, uint32_t count) {
  const QZ420ParamRow& row = *FindQZ420Param(id);
  const auto* in = reinterpret_cast<const uint32_t*>(values);
  if (row.shape == QZ420Shape::Block) {
    // A longer block would not fit the 16-bit length and go out cut short.
    if ((!values && count != 0) || count > kMaxBlockValues) {
      m_lastError = kWriterArgumentError;
      return 0;
    }
    return WriteCommandDwords(row.code, in, count);
  }
  if (!values || count != row.count) {
    m_lastError = kWriterArgumentError;
    return 0;
  }
  switch (row.shape) {
    case QZ420Shape::Area: {
      const uint32_t wire[4] = {in[2], in[3], in[0], in[1]};
      return WriteCommandDwords(row.code, wire, 4);
    }
    case QZ420Shape::Pair: return WriteCommandDwords(row.code, &in[0], 1) && WriteCommandDwords(row.code2, &in[1], 1);
    default: return WriteCommandDwords(row.code, in, row.count);
  }
}

// ---- raw command access -------------------------------------------------------------

int CCommunicationQZ420::Exchange(uint32_t request, uint16_t code, const void* data, uint32_t bytes, void* out,
                                  uint32_t outBytes) {
  if (!m_device) {
    m_lastError = kCAM_API_INTERNAL_ERROR;
    return 0;
  }
  // A lost camera is asked nothing more: each command would wait out its time again.
  if (m_lost) {
    m_lastError = kCAM_COM_TIMEOUT;
    return 0;
  }
  // Each call has a block of its own: commands from several threads run side by side.
  std::unique_ptr<QZ420_COMMAND_BLOCK> block(new (std::nothrow) QZ420_COMMAND_BLOCK());
  if (!block) {
    m_lastError = kCAM_OUT_OF_MEMORY;
    return 0;
  }
  block->code = code;
  block->length = static_cast<uint16_t>(bytes);
  if (data) std::memcpy(block->data, data, std::min<std::size_t>(bytes, sizeof block->data));
  const auto status = m_device->ioControl(request, block.get(), sizeof *block, block.get(), sizeof *block,
                                          kQZ420CommandTimeout, nullptr, nullptr);
  if (status == platform::IoStatus::TimedOut) {
    MarkLost();
    return 0;
  }
  if (status != platform::IoStatus::Success) {
    m_lastError = kCAM_WINAPI_ERROR;
    return 0;
  }
  // The answer's length is the driver's; the copy never passes the caller's buffer.
  if (out) std::memcpy(out, block->data, std::min<std::size_t>(block->length, outBytes));
  return 1;
}

void CCommunicationQZ420::MarkLost() {
  m_lastError = kCAM_COM_TIMEOUT;
  if (m_lost.exchange(true)) return;
  QZ420_TRACE("Exchange", "CCommunicationQZ420: the camera did not answer; it is taken as lost.\n");
  if (m_lossHandler) m_lossHandler(m_lossUser);
}

bool CCommunicationQZ420::CameraAnswers() {
  uint32_t enabled = 0;
  return ReadCommandDwords(FindQZ420Param(ID_CAM_CMD_STREAM_ENABLE)->code, &enabled, 1) || !m_lost;
}

int CCommunicationQZ420::WriteCommandWords(uint16_t code, const uint16_t* values, uint32_t count) {
  return Exchange(IOCTL_QZ2USB_WRITE_COMMAND, code, values, count * 2, nullptr, 0);
}

int CCommunicationQZ420::ReadCommandWords(uint16_t code, uint16_t* values, uint32_t count) {
  return Exchange(IOCTL_QZ2USB_READ_COMMAND, code, nullptr, count * 2, values, values ? count * 2 : 0);
}

int CCommunicationQZ420::ReadCommandBytes(uint16_t code, uint8_t* buffer, uint32_t bytes) {
  return Exchange(IOCTL_QZ2USB_READ_COMMAND, code, nullptr, bytes, buffer, buffer ? bytes : 0);
}

int CCommunicationQZ420::ReadCommandDwords(uint16_t code, uint32_t* values, uint32_t count) {
  return Exchange(IOCTL_QZ2USB_READ_COMMAND, code, nullptr, count * 4, values, values ? count * 4 : 0);
}

int CCommunicationQZ420::WriteCommandDwords(uint16_t code, const uint32_t* values, uint32_t count) {
  return Exchange(IOCTL_QZ2USB_WRITE_COMMAND, code, values, count * 4, nullptr, 0);
}

// ---- driver version -------------------------------------------------------------------

int CCommunicationQZ420::GetSysVersion(char* text, uint32_t size) {
  if (!text || size == 0) return 0;
  const auto drivers = platform::systemFolder() / "Drivers";
  auto version = platform::readFileVersion((drivers / "QZ2USB3X64.sys").string());
  if (!version) version = platform::readFileVersion((drivers / "QZ2USB3.sys").string());
  if (!version) return 0;
  const std::size_t n = std::min<std::size_t>(version->size() + 1, size);
  std::memcpy(text, version->c_str(), n);
  text[n - 1] = '\0';  // a short buffer still holds a terminated text
  return 1;
}

int CCommunicationQZ420::SetReceiveThreadId(platform::ThreadId threadId) {
  m_receiveThreadId = threadId;
  return 1;
}
