#include "noisereductionparam.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace qel::lorvan {
namespace {

constexpr const wchar_t* kSource = L"noisereductionparam";
constexpr std::size_t kParameterFileLimit = std::size_t{64} << 10;

// Where a key's values go: first element, element width and room.
struct Field {
  void* first = nullptr;
  int bytes = 0;
  int room = 0;
};

template <class T, std::size_t N>
Field field(T (&a)[N]) {
  return {a, sizeof(T), static_cast<int>(N)};
}
template <class T>
Field single(T& v) {
  return {&v, sizeof(T), 1};
}

// "pCffy[3]" -> stage 3 when the key is the prefix followed by [0..5].
int stageOf(const std::string& key, const std::string& prefix) {
  if (key.size() != prefix.size() + 3 || key.compare(0, prefix.size(), prefix) != 0) return -1;
  const char digit = key[prefix.size() + 1];
  if (key[prefix.size()] != '[' || key.back() != ']' || digit < '0' || digit > '5') return -1;
  return digit - '0';
}

Field fieldFor(NrDc7Param& r, const std::string& key) {
  if (key == "stageNum") return single(r.cStageNum);
  if (key == "adpcMode") return single(r.cAdpcMode);
  if (key == "pKerSize") return field(r.cKerSize);
  if (int s = stageOf(key, "pCffy"); s >= 0) return field(r.cCffy[s]);
  if (int s = stageOf(key, "pCffc"); s >= 0) return field(r.cCffc[s]);
  if (int s = stageOf(key, "pNrMdlY"); s >= 0) return field(r.sNrMdlY[s]);
  if (int s = stageOf(key, "pNrMdlCb"); s >= 0) return field(r.sNrMdlCb[s]);
  if (int s = stageOf(key, "pNrMdlCr"); s >= 0) return field(r.sNrMdlCr[s]);
#define QEL_PER_CHANNEL(name, member)                    \
  if (key == "p" #name "Y") return field(r.member##Y);   \
  if (key == "p" #name "Cb") return field(r.member##Cb); \
  if (key == "p" #name "Cr") return field(r.member##Cr);
  QEL_PER_CHANNEL(NrLvlGain, sNrLvlGain)
  QEL_PER_CHANNEL(VarTh, sVarTh)
  QEL_PER_CHANNEL(VarSlope, sVarSlope)
  QEL_PER_CHANNEL(CoefMax, sCoefMax)
  QEL_PER_CHANNEL(CoefMin, sCoefMin)
  QEL_PER_CHANNEL(SmtTh, sSmtTh)
  QEL_PER_CHANNEL(SmtSlope, sSmtSlope)
  QEL_PER_CHANNEL(CrGainMin, sCrGainMin)
  QEL_PER_CHANNEL(CrTh, sCrTh)
  QEL_PER_CHANNEL(OrGain, sOrGain)
  QEL_PER_CHANNEL(NrGain, sNrGain)
  QEL_PER_CHANNEL(OriFlg, cOriFlg)
  QEL_PER_CHANNEL(SmtFlg, cSmtFlg)
  QEL_PER_CHANNEL(CsFlg, cCsFlg)
#undef QEL_PER_CHANNEL
  return {};
}

// Left to right: digits build the number, '-' makes it negative, ',' starts
// the next one, anything else is ignored; an empty number repeats the last.
std::vector<std::uint32_t> parseValues(const std::string& value) {
  std::vector<std::uint32_t> numbers;
  std::uint32_t current = 0, previous = 0;
  bool digits = false, negative = false;
  auto finish = [&] {
    const std::uint32_t v = digits ? (negative ? 0u - current : current) : previous;
    if (numbers.size() < 9) numbers.push_back(v);
    previous = v;
    current = 0;
    digits = negative = false;
  };
  for (const char ch : value) {
    if (ch >= '0' && ch <= '9') {
      current = current * 10u + static_cast<std::uint32_t>(ch - '0');
      digits = true;
    } else if (ch == '-') {
      negative = true;
    } else if (ch == ',') {
      finish();
    }
  }
  finish();
  return numbers;
}

void store(const Field& f, const std::vector<std::uint32_t>& numbers) {
  const int n = std::min<int>(f.room, static_cast<int>(numbers.size()));
  for (int k = 0; k < n; ++k) {
    if (f.bytes == 1) static_cast<std::uint8_t*>(f.first)[k] = static_cast<std::uint8_t>(numbers[k]);
    else static_cast<std::uint16_t*>(f.first)[k] = static_cast<std::uint16_t>(numbers[k]);
  }
}

// Copies a getter's array (16-bit elements) into a field, low byte for byte fields.
template <class Getter>
void readArray(Getter get, const Field& f) {
  IQelBuffer* raw = nullptr;
  if (get(&raw) != S_OK || !raw) {
    if (raw) raw->Release();
    return;
  }
  Held<IQelBuffer> buffer(raw);
  const auto* data = static_cast<const std::uint16_t*>(buffer->GetData());
  const auto count = std::min<std::uint64_t>(buffer->GetCount(), static_cast<std::uint64_t>(f.room));
  if (!data) return;
  std::vector<std::uint32_t> values(data, data + count);
  store(f, values);
}

}  // namespace

CNoiseReductionParam::CNoiseReductionParam() : record_(std::make_unique<NrDc7Param>(zeroParam())) {}
CNoiseReductionParam::~CNoiseReductionParam() = default;

HRESULT CNoiseReductionParam::ReadParameterFile(const wchar_t* path) {
  QEL_COVER(kSource);
  if (!path) return E_INVALIDARG;
  const auto file = widePath(path);
  // A parameter file is some dozens of lines; anything but a regular file
  // within the bound (a FIFO, a device, a huge file) is as good as none.
  std::string text;
  if (platform::readRegularFile(file, kParameterFileLimit, &text) != platform::FileRead::Read) {
    OutputDebugLog(L"CreateNoiseReductionServiceInstance() ParameterFilePath is invalid\n");
    return E_INVALIDARG;
  }
  // Line by line as the 256-character line buffer reads: a longer line comes
  // in pieces, and a line ends at a NUL as a C string does.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lineEnd = text.find('\n', at);
    const std::size_t length =
        std::min<std::size_t>(lineEnd == std::string::npos ? text.size() - at : lineEnd - at + 1, 255);
    const std::string line(text.c_str() + at, strnlen(text.c_str() + at, length));
    at += length;
    std::string kept;
    for (const char c : line)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept += c;
    const auto eq = kept.find('=');
    if (eq == std::string::npos) continue;
    const Field f = fieldFor(*record_, kept.substr(0, eq));
    if (f.first) store(f, parseValues(kept.substr(eq + 1)));
  }
  return S_OK;
}

HRESULT ReadParamFromImage(IQelImage* image, NrDc7Param& r) {
  r = zeroParam();
  void* raw = nullptr;
  const HRESULT hr = image->QueryInterface(IID_IQelImageParam, &raw);
  if (hr != S_OK || !raw) return hr != S_OK ? hr : E_NOINTERFACE;
  Held<IQelImageParam> param(static_cast<IQelImageParam*>(raw));
  IQelImageParam* ip = param.get();

  ip->GetNrStageNum(&r.cStageNum);
  ip->GetNrAdpcMode(&r.cAdpcMode);
  readArray([&](IQelBuffer** o) { return ip->GetNrKerSize(o); }, field(r.cKerSize));
  for (std::uint32_t s = 0; s < 3; ++s) {
    readArray([&](IQelBuffer** o) { return ip->GetNrCffy(s, o); }, field(r.cCffy[s]));
    readArray([&](IQelBuffer** o) { return ip->GetNrCffc(s, o); }, field(r.cCffc[s]));
  }
  for (int s = 3; s < kMaxStages; ++s) {
    std::memcpy(r.cCffy[s], r.cCffy[0], sizeof r.cCffy[0]);
    std::memcpy(r.cCffc[s], r.cCffc[0], sizeof r.cCffc[0]);
  }
  for (std::uint32_t s = 0; s < 3; ++s) {
    readArray([&](IQelBuffer** o) { return ip->GetNrMdlY(s, o); }, field(r.sNrMdlY[s]));
    readArray([&](IQelBuffer** o) { return ip->GetNrMdlCb(s, o); }, field(r.sNrMdlCb[s]));
    readArray([&](IQelBuffer** o) { return ip->GetNrMdlCr(s, o); }, field(r.sNrMdlCr[s]));
  }
#define QEL_GET(getter, member) readArray([&](IQelBuffer** o) { return ip->GetNr##getter(o); }, field(r.member));
  QEL_GET(LvlGainY, sNrLvlGainY) QEL_GET(LvlGainCb, sNrLvlGainCb) QEL_GET(LvlGainCr, sNrLvlGainCr)
  QEL_GET(VarThY, sVarThY) QEL_GET(VarThCb, sVarThCb) QEL_GET(VarThCr, sVarThCr)
  QEL_GET(CoefMaxY, sCoefMaxY) QEL_GET(CoefMaxCb, sCoefMaxCb) QEL_GET(CoefMaxCr, sCoefMaxCr)
  QEL_GET(VarSlopeY, sVarSlopeY) QEL_GET(VarSlopeCb, sVarSlopeCb) QEL_GET(VarSlopeCr, sVarSlopeCr)
  QEL_GET(CoefMinY, sCoefMinY) QEL_GET(CoefMinCb, sCoefMinCb) QEL_GET(CoefMinCr, sCoefMinCr)
  QEL_GET(CrThY, sCrThY) QEL_GET(CrThCb, sCrThCb) QEL_GET(CrThCr, sCrThCr)
  QEL_GET(SmtThY, sSmtThY) QEL_GET(SmtThCb, sSmtThCb) QEL_GET(SmtThCr, sSmtThCr)
  QEL_GET(SmtSlopeY, sSmtSlopeY) QEL_GET(SmtSlopeCb, sSmtSlopeCb) QEL_GET(SmtSlopeCr, sSmtSlopeCr)
  QEL_GET(CrGainMinY, sCrGainMinY) QEL_GET(CrGainMinCb, sCrGainMinCb) QEL_GET(CrGainMinCr, sCrGainMinCr)
  QEL_GET(NrGainY, sNrGainY) QEL_GET(NrGainCb, sNrGainCb) QEL_GET(NrGainCr, sNrGainCr)
  QEL_GET(OrGainY, sOrGainY) QEL_GET(OrGainCb, sOrGainCb) QEL_GET(OrGainCr, sOrGainCr)
  QEL_GET(OriFlgY, cOriFlgY) QEL_GET(OriFlgCb, cOriFlgCb) QEL_GET(OriFlgCr, cOriFlgCr)
  QEL_GET(SmtFlgY, cSmtFlgY) QEL_GET(SmtFlgCb, cSmtFlgCb) QEL_GET(SmtFlgCr, cSmtFlgCr)
  QEL_GET(CsFlgY, cCsFlgY) QEL_GET(CsFlgCb, cCsFlgCb) QEL_GET(CsFlgCr, cCsFlgCr)
#undef QEL_GET
  return S_OK;
}

bool IsValidParam(CNrDc7Engine* engine, const NrDc7Param* p) {
  LogList* list = engine ? engine->messages : nullptr;
  auto fail = [&](const wchar_t* name) {
    AppendLogLine(list, kLogError, L"IsValidParam: Error input param value ranger (max,min).. #%s#", name);
    return false;
  };
  if (!p) return false;
  if (p->cStageNum < 1 || p->cStageNum > 3) return fail(L"cStageNum");
  for (int s = 0; s < p->cStageNum; ++s) {
    for (int j = 0; j < kKnots; ++j) {
      if (p->sNrMdlY[s][j] > 255) return fail(L"sNrMdlY");
      if (p->sNrMdlCb[s][j] > 255) return fail(L"sNrMdlCb");
      if (p->sNrMdlCr[s][j] > 255) return fail(L"sNrMdlCr");
    }
    const struct {
      unsigned value, max;
      const wchar_t* name;
    } checks[] = {
        {p->sNrLvlGainY[s], 63, L"sNrLvlGainY"}, {p->sNrLvlGainCb[s], 63, L"sNrLvlGainCb"},
        {p->sNrLvlGainCr[s], 63, L"sNrLvlGainCr"}, {p->cSmtFlgY[s], 1, L"cSmtFlgY"},
        {p->cSmtFlgCb[s], 1, L"cSmtFlgCb"}, {p->cSmtFlgCr[s], 1, L"cSmtFlgCr"},
        {p->cOriFlgY[s], 1, L"cOriFlgY"}, {p->cOriFlgCb[s], 1, L"cOriFlgCb"},
        {p->cOriFlgCr[s], 1, L"cOriFlgCr"}, {p->sVarThY[s], 255, L"sVarThY"},
        {p->sVarThCb[s], 255, L"sVarThCb"}, {p->sVarThCr[s], 255, L"sVarThCr"},
        {p->sVarSlopeY[s], 63, L"sVarSlopeY"}, {p->sVarSlopeCb[s], 63, L"sVarSlopeCb"},
        {p->sVarSlopeCr[s], 63, L"sVarSlopeCr"}, {p->sCoefMaxY[s], 255, L"sCoefMaxY"},
        {p->sCoefMaxCb[s], 255, L"sCoefMaxCb"}, {p->sCoefMaxCr[s], 255, L"sCoefMaxCr"},
        {p->sCoefMinY[s], 255, L"sCoefMinY"}, {p->sCoefMinCb[s], 255, L"sCoefMinCb"},
        {p->sCoefMinCr[s], 255, L"sCoefMinCr"}, {p->sSmtThY[s], 255, L"sSmtThY"},
        {p->sSmtThCb[s], 255, L"sSmtThCb"}, {p->sSmtThCr[s], 255, L"sSmtThCr"},
        {p->sSmtSlopeY[s], 63, L"sSmtSlopeY"}, {p->sSmtSlopeCb[s], 63, L"sSmtSlopeCb"},
        {p->sSmtSlopeCr[s], 63, L"sSmtSlopeCr"}, {p->sCrGainMinY[s], 255, L"sCrGainMinY"},
        {p->sCrGainMinCb[s], 255, L"sCrGainMinCb"}, {p->sCrGainMinCr[s], 255, L"sCrGainMinCr"},
        {p->sCrThY[s], 1023, L"sCrThY"}, {p->sCrThCb[s], 1023, L"sCrThCb"},
        {p->sCrThCr[s], 1023, L"sCrThCr"}, {p->sOrGainY[s], 255, L"sOrGainY"},
        {p->sOrGainCb[s], 255, L"sOrGainCb"}, {p->sOrGainCr[s], 255, L"sOrGainCr"},
        {p->sNrGainY[s], 255, L"sNrGainY"}, {p->sNrGainCb[s], 255, L"sNrGainCb"},
        {p->sNrGainCr[s], 255, L"sNrGainCr"},
    };
    for (const auto& c : checks)
      if (c.value > c.max) return fail(c.name);
    if (p->cKerSize[s] != 3 && p->cKerSize[s] != 5) return fail(L"cKerSize");
    if (p->cCsFlgY[s] > 1) return fail(L"cCsFlgY");
    if (p->cCsFlgCb[s] > 1) return fail(L"cCsFlgCb");
    if (p->cCsFlgCr[s] > 1) return fail(L"cCsFlgCr");
    if (p->cAdpcMode > 2) return fail(L"cAdpcMode");
    for (int k = 0; k < 6; ++k) {
      if (static_cast<std::uint16_t>(p->cCffy[s][k]) > 36) return fail(L"cCffy");
      if (static_cast<std::uint16_t>(p->cCffc[s][k]) > 36) return fail(L"cCffc");
    }
  }
  return true;
}

}  // namespace qel::lorvan
