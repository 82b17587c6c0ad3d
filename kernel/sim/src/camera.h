#pragma once
// One simulated USB3 Vision camera: USB descriptors and strings, the GenCP
// control channel over its bootstrap and feature registers, the event channel
// and the stream channel, all behind the framework's bus device interface.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kmdf/bus.h"
#include "xml_writer.h"

namespace u3vsim {

struct MicroscopeModel;

struct Profile {
  std::string vendor = "Tavren", model = "U3V-4030M", family = "U3V", version = "1.0.0",
              info = "Simulated USB3 Vision camera", serial = "SIM0001", userName = "", guid = "TVR000000001";
  std::uint32_t vid = 0x2C5A, pid = 0x0403;
  int usb = 3;
  bool events = true;
  std::uint32_t width = 4096, height = 3000, format = 0x01080001;  // Mono8
  std::uint32_t alignment = 0;  // 0: the bulk packet size
  double link = 450;            // MB/s, 0 unlimited
  double rate = 0;              // fps, 0 as the link allows
  bool ctrlBurst = false, extraInterface = false, zeroLength = false;
  int emptyString = 0;  // 1..8 in device info order
  std::uint64_t firstBlock = 1;  // the block id each stream start counts from
  std::uint64_t xmlSize = 0;     // the description's size the manifest tells, 0 its own
  std::uint32_t responseTime = 200;  // the maximum device response time it tells (ms)
  // A microscope camera's GenICam feature set over the base camera (models.cpp).
  const MicroscopeModel* microscope = nullptr;
  bool service = false;            // runs its service firmware: "-Service" model, BootOptions Service
  std::uint64_t linkSpeed = 0;     // DeviceLinkSpeed in bytes per second, 0 as the USB speed gives
  double temperature = 41.5;       // DeviceTemperature in degrees Celsius
  std::string userData[2];         // the initial UserData1 and UserData2 files
};

// A microscope camera model: what its GenICam features report.
struct MicroscopeModel {
  struct Range {
    double minimum, maximum, increment;
  };
  const char* key;      // the profile's value of "microscope"
  const char* model;    // model name and DeviceManufacturerInfo
  std::uint32_t width, height;
  double pixelUm;
  bool mono;
  const char* pattern;  // of the Bayer formats
  std::uint32_t maxBinning, maxDecimation;
  Range normal;         // ExposureTime of the Default user set
  const Range* longer;  // of the LongExposure user set; null without one
  double gainMax, fullFps;
  bool led, events, roiFeature, adcGainCorrection;
};

// The model of a profile value, or null.
const MicroscopeModel* findMicroscope(const std::string& key);

// "key=value;..." over the base camera; false for an unknown key or a bad value.
bool parseProfile(const char* text, Profile& profile, std::string& error);
// Bits per pixel of a supported pixel format, 0 for another.
unsigned bitsPerPixel(std::uint32_t format);
// The PFNC value of a supported pixel format by name, 0 for another.
std::uint32_t formatValue(const std::string& name);

// Register map addresses.
inline constexpr std::uint64_t kSbrmAddress = 0x10000, kSirmAddress = 0x20000, kEirmAddress = 0x30000,
                               kManifestAddress = 0x40000, kXmlAddress = 0x100000, kFeatureAddress = 0x200000,
                               kModelAddress = 0x300000, kUserDataAddress = 0x400000;
// Memory the host may write and read back, as camera-stored user data.
inline constexpr std::uint32_t kUserDataSize = 0x20000;
// A microscope camera's feature registers, its file-access buffer and its files' room.
inline constexpr std::uint32_t kModelSize = 0x300, kFileBuffer = 0x100, kFileChunk = 0x200, kFileCapacity = 0x20000;
// Feature register offsets from kFeatureAddress.
enum Feature : std::uint32_t {
  fWidth = 0x00, fHeight = 0x04, fOffsetX = 0x08, fOffsetY = 0x0C, fPixelFormat = 0x10, fWidthMax = 0x14,
  fHeightMax = 0x18, fPayloadSize = 0x20, fAcquisitionMode = 0x28, fAcquisitionStart = 0x2C,
  fAcquisitionStop = 0x30, fTLParamsLocked = 0x34, fTriggerMode = 0x38, fTriggerSoftware = 0x3C,
  fExposureTime = 0x40, fGain = 0x48, fFrameRate = 0x50, fTemperature = 0x58, fEventNotification = 0x60,
  fChunkModeActive = 0x64, fChunkSelector = 0x68, fChunkEnable = 0x6C, fFeatureEnd = 0x100
};
// The event id of an exposure end.
inline constexpr std::uint16_t kExposureEndEventId = 0x9010;
// Endpoints.
inline constexpr std::uint8_t kControlOut = 0x01, kControlIn = 0x81, kEventIn = 0x82, kStreamIn = 0x83;

// The request log keeps its last lines only: a camera polled for days would
// otherwise grow without end. Past kLogLimit bytes its older half goes.
inline constexpr std::size_t kLogLimit = 64 * 1024;
void appendToLog(std::string& log, const std::string& text);

class Camera : public kmdf::bus::UsbDevice {
 public:
  explicit Camera(const Profile& profile);
  ~Camera() override;

  std::vector<std::uint8_t> deviceDescriptor() override;
  std::vector<std::uint8_t> configurationDescriptor() override;
  NTSTATUS selectConfiguration(std::uint8_t value) override;
  kmdf::bus::Completion control(const kmdf::bus::SetupPacket& setup, std::uint8_t* data,
                                std::chrono::milliseconds timeout) override;
  void submit(const std::shared_ptr<kmdf::bus::Transfer>& transfer) override;
  void cancel(const std::shared_ptr<kmdf::bus::Transfer>& transfer) override;
  NTSTATUS resetPipe(std::uint8_t endpoint) override;
  NTSTATUS abortPipe(std::uint8_t endpoint) override;
  bool connected() override;

  // Ends every transfer as gone; the camera answers nothing afterwards.
  void disconnect();
  // Stops the camera's thread; pending transfers end as gone.
  void shutdown();
  bool event(std::uint16_t id, const void* data, std::size_t size);
  bool fault(const std::string& what, int count);
  // The host's system goes to sleep: with the sleep_cut fault armed, the block in flight (or the
  // next one) is cut short, its trailer following the payload already sent.
  void sleep();
  std::string log();
  bool heldByDriver();
  bool openHost();
  void closeHost();
  bool hostOpen();
  // Called once, without the camera's lock, after a DeviceReset was acknowledged:
  // with true when the camera comes back in its runtime firmware.
  void onReset(std::function<void(bool runtime)> restart);
  std::vector<std::uint8_t> file(int index);

 private:
  using Clock = std::chrono::steady_clock;
  using TransferPtr = std::shared_ptr<kmdf::bus::Transfer>;
  using Done = std::vector<std::pair<TransferPtr, kmdf::bus::Completion>>;
  struct Ack {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
    bool held = false;  // kept back until a control-in transfer is cancelled, then lost
  };
  struct Fault {
    int count = 0;
    long long value = 0;
    int pass = 0;  // accesses it lets through first
  };
  struct Piece {
    std::uint32_t size;  // bytes on the wire
    bool padded;         // the final transfer 2: payload then zeros to size
  };

  void buildDescriptors();
  void buildRegisters();
  std::string buildXml();
  // The microscope camera's features (camera_models.cpp).
  std::string modelName() const;
  void buildModelRegisters();
  void addModelXml(XmlWriter& w) const;
  bool modelWritable(std::uint64_t address, std::size_t size) const;
  std::uint16_t checkModelWrite(std::uint64_t address, const std::uint8_t* data, std::size_t size);
  void modelAfterWrite(std::uint64_t address, std::size_t size);
  void logFeatureWrite(std::uint64_t address, std::size_t size);
  void resetGeometry();
  void updateModelLimits();
  void loadUserSet();
  void fileOperation();
  std::uint32_t model32(std::uint32_t offset) const;
  void setModel32(std::uint32_t offset, std::uint32_t value);
  double modelFloat(std::uint32_t offset) const;
  void setModelFloat(std::uint32_t offset, double value);
  double linkMegabytes() const;
  bool softwareTriggerSource() const;
  double currentGain() const;  // of the analog gain selector on a microscope camera
  void run();
  bool takeFault(const char* name, long long* value = nullptr);
  void command(const std::uint8_t* data, std::size_t size);
  std::uint16_t readMemory(std::uint64_t address, std::uint16_t count, std::vector<std::uint8_t>& out);
  std::uint16_t writeMemory(std::uint64_t address, const std::uint8_t* data, std::size_t size);
  void afterWrite(std::uint64_t address, std::size_t size);
  std::uint8_t* regionBytes(std::uint64_t address, std::size_t size, bool* writable);
  std::uint32_t reg32(std::uint64_t address) const;
  void setReg32(std::uint64_t address, std::uint32_t value);
  double featureFloat(std::uint32_t offset) const;
  void updatePayloadSize();
  bool streamReady() const;
  Clock::time_point streamDue() const;
  kmdf::bus::Completion streamPacket(const TransferPtr& transfer, Clock::time_point now);
  std::uint32_t leader(std::uint8_t* out, std::uint32_t room, Clock::time_point exposed);
  std::uint32_t trailer(std::uint8_t* out, std::uint32_t room);
  std::uint32_t payload(std::uint8_t* out, std::uint32_t room);
  void planPieces();
  bool chunkMode() const;
  std::uint64_t imageSize() const;
  std::uint64_t chunkTailSize() const;
  void buildChunkTail(std::uint64_t stamp);
  void copyPayload(std::uint8_t* out, std::uint64_t offset, std::uint32_t size) const;
  void trigger(Clock::time_point now);
  void exposureEvents(Clock::time_point now, Clock::time_point& wake);
  void queueEvent(std::uint16_t id, const void* data, std::size_t size, Clock::time_point at);
  std::uint64_t stamp(Clock::time_point at) const;
  std::uint64_t timestamp() const;
  static void finish(Done& done);

  const Profile profile_;
  const Clock::time_point born_ = Clock::now();
  std::vector<std::uint8_t> device_, config_;
  std::vector<std::u16string> strings_;  // by string index
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false, connected_ = true, held_ = false, hostOpen_ = false;
  std::vector<std::uint8_t> abrm_, sbrm_, sirm_, eirm_, manifest_, xml_, features_, userData_, model_;
  std::vector<std::uint8_t> files_[2];
  bool resetPending_ = false, resetRuntime_ = false;
  std::function<void(bool)> restart_;
  std::map<std::uint64_t, NamedRegister> named_;  // what each feature register is, to log the host's writes
  std::deque<TransferPtr> controlIn_, eventIn_, streamIn_;
  std::deque<Ack> acks_;
  std::deque<std::vector<std::uint8_t>> events_;
  std::set<std::uint8_t> halted_;
  std::map<std::string, Fault> faults_;
  std::string log_;
  std::uint16_t eventRequestId_ = 0;
  // Stream state.
  enum class Phase { leader, payload, trailer } phase_ = Phase::leader;
  bool cutBlock_ = false;  // a sleep cut the block in flight short
  std::uint64_t nextBlockId_ = 1, blockId_ = 0, payloadSize_ = 0, offset_ = 0, validBytes_ = 0;
  std::vector<Piece> pieces_;
  std::size_t piece_ = 0;
  std::vector<std::uint8_t> pattern_;  // i mod 251, payload size + 251 bytes
  bool held_by_stop_ = false;
  bool streaming_ = false;  // SI Control bit 0 as last written
  // Triggered exposures, oldest first: a block leaves once its exposure ended.
  struct Exposure {
    Clock::time_point start, end;
    bool announced = false;  // the exposure-end event went out
  };
  std::deque<Exposure> exposures_;
  // Chunk data: enable bits by chunk selector, and what follows the image in this block.
  std::uint32_t chunkEnabled_ = 0xF;
  std::uint16_t payloadType_ = 0x0001;
  std::uint64_t imageBytes_ = 0;
  std::uint32_t blockHeight_ = 0, blockLayout_ = 0;  // of the block on its way, for its trailer
  std::vector<std::uint8_t> chunkTail_;
  Clock::time_point linkFree_{}, nextBlock_{};
  std::thread thread_;
};

}  // namespace u3vsim
