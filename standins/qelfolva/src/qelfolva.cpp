#include "qelfolva/qelfolva.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "qelpixbase/call_log.h"
#include "qelpixbase/held.h"

namespace {

using qel::HRESULT;

constinit qel::CallLog g_log;
std::atomic<std::int32_t> g_live{0};
std::mutex g_lastLock;
qelfolva::testing::LastRun g_last{};
std::atomic<std::uint32_t> g_extraRows{0};

HRESULT Called(const std::string& what) { return g_log.called(what); }

constexpr std::uint32_t kLutSize = 16384;
constexpr std::uint32_t kMax14 = kLutSize - 1;

// One table's entries, or null when it is missing or too short to index.
const std::uint16_t* TableOf(qel::IQelBuffer* table) {
  return table && table->GetCount() >= kLutSize ? static_cast<const std::uint16_t*>(table->GetData()) : nullptr;
}

std::uint32_t Map(const std::uint16_t* table, std::uint32_t v) {
  return table ? std::min<std::uint32_t>(table[std::min(v, kMax14)], kMax14) : std::min(v, kMax14);
}

enum class Input { Bayer, ThreePlanes };

template <class Interface>
using Counted = qel::Counted<Interface, &g_live>;

template <class Cmd>
class Command final : public Counted<Cmd>, public qel::IQelNotifiable<Cmd> {
 public:
  explicit Command(Input input) : input_(input) {}

  HRESULT Invoke() override { return Execute(); }
  void SetEventSink(qel::IQelEventSink<Cmd>* sink) override { sink_ = sink; }

  HRESULT SetParam(qel::IQelImage* raw) override {
    if (!raw) return qel::E_INVALIDARG;
    if (const HRESULT r = Called("param"); r != qel::S_OK) return r;
    raw->AddRef();
    raw_.reset(raw);
    return qel::S_OK;
  }
  HRESULT GetOutput(qel::IQelImage** output) override {
    if (!output) return qel::E_INVALIDARG;
    *output = nullptr;
    if (!output_) return qel::E_FAIL;
    if (const HRESULT r = Called("output"); r != qel::S_OK) return r;
    output_->AddRef();
    *output = output_.get();
    return qel::S_OK;
  }
  HRESULT SetOutputBitDepthParam(std::uint16_t bits) override { return Store("bits", bits_, bits); }
  HRESULT SetDevelopModeParam(std::uint16_t mode) override { return Store("mode", mode_, mode); }
  HRESULT SetDevelopFlagParam(std::uint16_t flag) override { return Store("flag", flag_, flag); }
  HRESULT SetRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override {
    if (width == 0 || height == 0) return qel::E_INVALIDARG;
    if (const HRESULT r = Called("region"); r != qel::S_OK) return r;
    region_ = {x, y, width, height};
    haveRegion_ = true;
    return qel::S_OK;
  }

  HRESULT Execute() override {
    if (!raw_) return qel::E_UNEXPECTED;
    if (const HRESULT r = Called("execute"); r != qel::S_OK) return r;
    output_.reset();
    const std::uint32_t width = raw_->GetWidth();
    const std::uint32_t planeHeight = input_ == Input::Bayer ? raw_->GetHeight() : raw_->GetHeight() / 3;
    const bool shapeOk = raw_->GetKind() == qel::kKindSingle && raw_->GetChannelCount() == 1 && width >= 2 &&
                         planeHeight >= 2 && (input_ == Input::Bayer || raw_->GetHeight() % 3 == 0) &&
                         raw_->GetByteCount() == std::uint64_t{width} * raw_->GetHeight() * 2;
    if (!shapeOk) return qel::E_INVALIDARG;
    Region area = haveRegion_ ? region_ : Region{0, 0, width, planeHeight};
    if (area.x >= width || area.y >= planeHeight || area.width > width - area.x || area.height > planeHeight - area.y)
      return qel::E_INVALIDARG;

    // The raw image's tables, when it carries any.
    qel::Held<qel::IQelImageParam> param;
    qel::Held<qel::IQelBuffer> tables[4];
    if (raw_->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())) == qel::S_OK) {
      param->GetColorLuts(tables[0].put(), tables[1].put(), tables[2].put());
      param->GetFourthLut(tables[3].put());
    }
    const std::uint16_t* luts[4] = {TableOf(tables[0].get()), TableOf(tables[1].get()), TableOf(tables[2].get()),
                                    TableOf(tables[3].get())};
    {
      std::lock_guard lock(g_lastLock);
      g_last = {bits_, mode_, flag_, haveRegion_ ? area.x : 0, haveRegion_ ? area.y : 0,
                haveRegion_ ? area.width : 0, haveRegion_ ? area.height : 0,
                luts[0] || luts[1] || luts[2] || luts[3]};
    }

    const bool eight = bits_ == 8;
    qel::Held<qel::IQelImage> out;
    if (const HRESULT r = QelPixbase_CreateImage(out.put(), qel::kKindBgr, area.width, area.height + g_extraRows.load(),
                                                 eight ? 8 : 16, 3, eight ? 8 : 14);
        r != qel::S_OK)
      return r;
    if (param) out->SetImageInfo(param.get());

    const auto* samples = static_cast<const std::uint16_t*>(raw_->GetData());
    const std::uint32_t units = std::min<std::uint32_t>(4, area.height);
    if (sink_ && sink_->NotifyProgress(0, units) == 0) return qel::E_ABORT;
    for (std::uint32_t unit = 0; unit < units; ++unit) {
      const std::uint32_t first = area.height * unit / units, last = area.height * (unit + 1) / units;
      for (std::uint32_t row = first; row < last; ++row) {
        for (std::uint32_t col = 0; col < area.width; ++col) {
          std::uint32_t rgb[3];
          if (input_ == Input::Bayer)
            Demosaic(samples, width, planeHeight, area.x + col, area.y + row, rgb);
          else
            for (int c = 0; c < 3; ++c)
              rgb[c] = samples[(static_cast<std::size_t>(c) * planeHeight + area.y + row) * width + area.x + col];
          const std::size_t at = (std::size_t{row} * area.width + col) * 3;
          for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = Map(luts[3], Map(luts[c], rgb[c]));
            // Blue, green, red.
            if (eight) static_cast<std::uint8_t*>(out->GetData())[at + 2 - c] = static_cast<std::uint8_t>(v >> 6);
            else static_cast<std::uint16_t*>(out->GetData())[at + 2 - c] = static_cast<std::uint16_t>(v);
          }
        }
      }
      if (sink_ && sink_->NotifyProgress(unit + 1, units) == 0) return qel::E_ABORT;
    }
    // Stored first: the sink may take the output from inside its completion call.
    output_.reset(out.release());
    if (sink_) {
      this->AddRef();
      sink_->NotifyCompletion(qel::S_OK, this);
    }
    return qel::S_OK;
  }

 private:
  struct Region {
    std::uint32_t x, y, width, height;
  };

  HRESULT Store(const char* what, std::uint16_t& field, std::uint16_t value) {
    if (const HRESULT r = Called(what); r != qel::S_OK) return r;
    field = value;
    return qel::S_OK;
  }

  // Bilinear interpolation of an RGGB mosaic; rows and columns outside
  // mirror back in, which keeps their colour.
  static void Demosaic(const std::uint16_t* p, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                       std::uint32_t rgb[3]) {
    auto at = [&](std::int64_t xx, std::int64_t yy) -> std::uint32_t {
      if (xx < 0) xx = -xx;
      if (yy < 0) yy = -yy;
      if (xx >= w) xx = 2 * std::int64_t{w} - 2 - xx;
      if (yy >= h) yy = 2 * std::int64_t{h} - 2 - yy;
      return p[static_cast<std::size_t>(yy) * w + static_cast<std::size_t>(xx)];
    };
    const std::int64_t X = x, Y = y;
    const std::uint32_t centre = at(X, Y);
    const std::uint32_t cross = (at(X - 1, Y) + at(X + 1, Y) + at(X, Y - 1) + at(X, Y + 1) + 2) / 4;
    const std::uint32_t diagonal = (at(X - 1, Y - 1) + at(X + 1, Y - 1) + at(X - 1, Y + 1) + at(X + 1, Y + 1) + 2) / 4;
    const std::uint32_t across = (at(X - 1, Y) + at(X + 1, Y) + 1) / 2;
    const std::uint32_t upDown = (at(X, Y - 1) + at(X, Y + 1) + 1) / 2;
    const bool evenRow = (y & 1) == 0, evenCol = (x & 1) == 0;
    if (evenRow && evenCol) {  // red
      rgb[0] = centre, rgb[1] = cross, rgb[2] = diagonal;
    } else if (!evenRow && !evenCol) {  // blue
      rgb[0] = diagonal, rgb[1] = cross, rgb[2] = centre;
    } else if (evenRow) {  // green on a red row
      rgb[0] = across, rgb[1] = centre, rgb[2] = upDown;
    } else {  // green on a blue row
      rgb[0] = upDown, rgb[1] = centre, rgb[2] = across;
    }
  }

  Input input_;
  qel::IQelEventSink<Cmd>* sink_ = nullptr;
  qel::Held<qel::IQelImage> raw_, output_;
  std::uint16_t bits_ = 16, mode_ = 0, flag_ = 0;
  Region region_{};
  bool haveRegion_ = false;
};

class Service final : public Counted<QELFOLVA::IRawDevelopService> {
 public:
  HRESULT CreateCmdInstance(const qel::Guid& iid, void** out) override {
    if (!out) return qel::E_INVALIDARG;
    *out = nullptr;
    const bool known = qel::isEqualGuid(iid, QELFOLVA::IID_IRawDevelopCmd) ||
                       qel::isEqualGuid(iid, QELFOLVA::IID_IShiftRawDevelopCmd) ||
                       qel::isEqualGuid(iid, QELFOLVA::IID_IShift3CCDRawDevelopCmd);
    if (!known) return qel::E_NOINTERFACE;
    if (const HRESULT r = Called("command"); r != qel::S_OK) return r;
    if (qel::isEqualGuid(iid, QELFOLVA::IID_IRawDevelopCmd))
      return Make<QELFOLVA::IRawDevelopCmd>(Input::Bayer, out);
    if (qel::isEqualGuid(iid, QELFOLVA::IID_IShiftRawDevelopCmd))
      return Make<QELFOLVA::IShiftRawDevelopCmd>(Input::Bayer, out);
    return Make<QELFOLVA::IShift3CCDRawDevelopCmd>(Input::ThreePlanes, out);
  }

 private:
  template <class Cmd>
  static HRESULT Make(Input input, void** out) {
    auto* command = new (std::nothrow) Command<Cmd>(input);
    if (!command) return qel::E_OUTOFMEMORY;
    *out = static_cast<Cmd*>(command);
    return qel::S_OK;
  }
};

}  // namespace

extern "C" QELFOLVA_API HRESULT CreateRawDevelopServiceInstance(QELFOLVA::IRawDevelopService** service,
                                                                const wchar_t*, const wchar_t*) {
  if (!service) return qel::E_INVALIDARG;
  *service = nullptr;
  if (const HRESULT r = Called("create"); r != qel::S_OK) return r;
  *service = new (std::nothrow) Service();
  return *service ? qel::S_OK : qel::E_OUTOFMEMORY;
}

namespace qelfolva::testing {

std::uint32_t CallCount(const char* what) { return g_log.count(what); }
void ClearCalls() { g_log.clear(); }
void FailNext(const char* what, qel::HRESULT result) { g_log.failNext(what, result); }
std::int32_t LiveObjects() { return g_live.load(); }
void GrowOutputs(std::uint32_t rows) { g_extraRows = rows; }

LastRun LastExecute() {
  std::lock_guard lock(g_lastLock);
  return g_last;
}

}  // namespace qelfolva::testing
