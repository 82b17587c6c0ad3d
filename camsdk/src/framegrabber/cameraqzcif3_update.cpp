// CCameraQZCIF3: firmware update of the interface card's and the camera
// head's ROM areas. `Update` checks the record, copies the image and puts the
// card or the head into update mode; the board's update notifications then
// drive the steps on the event thread: area and erase, one checksummed packet
// after the other, leaving update mode, and the progress reports.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqzcif3.h"

namespace {

// Areas by update target. Class 0 areas belong to the interface card and are
// written with the head off; class 1 areas sit behind the head's control unit.
struct UpdateArea {
  int headClass;  // -1: not an update target
  uint16_t code;
  long packet;
  long start;
  long size;
  long skipStart;  // a stretch inside the area that is never written
  long skipLength;
};

constexpr UpdateArea kUpdateAreas[] = {
    {0, 1, 32768, 0x80000, 491520, 0, 0},       {0, 2, 32768, 0, 4194304, 0, 0},
    {0, 3, 32768, 0x800000, 4194304, 0, 0},     {-1, 0, 0, 0, 0, 0, 0},
    {0, 4, 32768, 0x1000000, 6291456, 0, 0},    {0, 5, 32768, 0x1800000, 6291456, 0, 0},
    {1, 6, 64, 0x4000, 129024, 0xC000, 32768},  {1, 7, 264, 0, 236016, 0, 0},
    {1, 8, 264, 0x42000, 236016, 0, 0},         {1, 9, 264, 0, 236016, 0, 0},
    {1, 10, 264, 0x42000, 236016, 0, 0},
};
constexpr int32_t kAreaCount = static_cast<int32_t>(sizeof kUpdateAreas / sizeof kUpdateAreas[0]);

const UpdateArea* areaOf(int32_t target) {
  if (target < 0 || target >= kAreaCount || kUpdateAreas[target].headClass < 0) return nullptr;
  return &kUpdateAreas[target];
}

constexpr uint16_t kStatusPower = 0x0002;
constexpr uint16_t kStatusCardInit = 0x0020;
constexpr uint16_t kStatusUpdateMode = 0x0100;
constexpr uint16_t kCardUpdateMask = 0x0002 | 0x0010 | 0x0020 | 0x0100;
constexpr uint16_t kHeadUpdateMask = 0x0010 | 0x0020 | 0x0100;
constexpr int kUpdatePolls = 1000;
constexpr long kMaxPacket = 32768;
constexpr uint32_t kPacketAddress = 0x41000;

enum : int32_t {
  kPrmStatus = 0,
  kPrmUpdateArea = 119,
  kPrmUpdateStatus = 121,
  kPrmPacketChecksum = 122,
  kPrmAllPacketsWritten = 123,
  kPrmWriteAddress = 124,
  kInstErase = 30,
  kInstWritePacket = 31,
  kInstCardUpdateMode = 33,
  kInstLeaveUpdateMode = 35,
  kInstHeadUpdateMode = 68,
};

constexpr int32_t kReportStarted = 14;
constexpr int32_t kReportErased = 15;
constexpr int32_t kReportFailed = 16;
constexpr int32_t kFuncCardUpdate = 170;

constexpr auto kBadUpdateData = static_cast<tagCAM_ERROR>(153);
constexpr auto kEraseNotDone = static_cast<tagCAM_ERROR>(150);
constexpr auto kPacketNotWritten = static_cast<tagCAM_ERROR>(151);

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

uint16_t CCameraQZCIF3::EncodeUpdateArea(tagCAM_EST_UPDATE_TARGET target) {
  const UpdateArea* area = areaOf(target);
  return area ? area->code : 0;
}

int CCameraQZCIF3::CheckUpdateData(const tagCAM_EST_UPDATE_DATA* data) {
  if (!data) {
    OutputDebugLogA("更新用データがないとき!\n");
    return 0;
  }
  if (data->dwKey != kCAM_EST_UPDATE_KEY) {
    OutputDebugLogA("更新用データのキーが違うとき!\n");
    return 0;
  }
  const UpdateArea* area = areaOf(data->kTarget);
  if (!area) {
    OutputDebugLogA("サポートしていないアップデート対象の場合!\n");
    return 0;
  }
  if (static_cast<long>(data->dwSize) > area->size) {
    OutputDebugLogA("アップデート領域の最大サイズを超えたとき!\n");
    return 0;
  }
  if (!data->pbyData) {
    OutputDebugLogA("アップデートデータが無いとき!\n");
    return 0;
  }
  return 1;
}

void CCameraQZCIF3::CopyCAM_EST_UPDATE_DATA(tagCAM_EST_UPDATE_DATA* destination,
                                            const tagCAM_EST_UPDATE_DATA* source) {
  const UpdateArea* area = areaOf(source->kTarget);
  const auto size = static_cast<size_t>(area->size);
  destination->dwKey = source->dwKey;
  destination->kTarget = source->kTarget;
  destination->dwSize = static_cast<uint32_t>(size);
  // The whole area is written: what the image leaves out reads as erased flash.
  m_vUpdateImage.assign(size, 0xFF);
  std::memcpy(m_vUpdateImage.data(), source->pbyData, std::min<size_t>(source->dwSize, size));
  destination->pbyData = m_vUpdateImage.data();
}

int CCameraQZCIF3::Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) {
  auto refuse = [&](tagCAM_ERROR error, const char* trace) {
    OutputDebugLogA(trace);
    SetError(error);
    return 0;
  };
  if (bSynchronized == 1) return refuse(kCAM_WRONG_SYNCHRONIZED_MODE, "同期モードチェックエラー\n");
  if (!m_appCallback.Callback()) return refuse(kCAM_NO_CALLBACK_FUNC, "コールバック処理登録チェックエラー\n");
  const UpdateArea* area = data ? areaOf(data->kTarget) : nullptr;
  if (!area) {
    CheckUpdateData(data);
    return refuse(kBadUpdateData, "アップデートデータが不正!\n");
  }
  if (!m_pCCameraDriver) {
    SetError(kCAM_API_INVALID_OBJECT);
    return 0;
  }
  const int32_t state = m_lCurrentState;
  const bool stateAllows = area->headClass == 0 ? GetFuncEnable(kFuncCardUpdate, state) != 0
                                                 : state == ID_CAMSTT_CAMPOWEROFF || state == ID_CAMSTT_CAMNONINIT;
  if (!stateAllows) {
    OutputDebugLogFormatA("状態チェックエラー:%d\n", static_cast<int>(state));
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  uint16_t status = 0;
  if (!ReadStatus(&status)) {
    OutputDebugLogA("アップデート処理最初のカメラステータスの取得ができない!\n");
    return 0;
  }
  if (area->headClass == 0) {
    if ((status & kCardUpdateMask) != kStatusCardInit)
      return refuse(kCAM_API_CALLED_IN_INVALID_STATE,
                    "ROMアップデートモードのときやPCI周辺デバイス初期化完了以外のときやカメラヘッド電源がONのときは"
                    "実行できない!\n");
  } else {
    if ((status & kHeadUpdateMask) != kStatusCardInit)
      return refuse(kCAM_API_CALLED_IN_INVALID_STATE,
                    "ROMアップデートモードのときやPCI周辺デバイス初期化完了以外のときは実行できない!\n");
  }
  if (!CheckUpdateData(data)) return refuse(kBadUpdateData, "アップデートデータが不正!\n");
  // The head is switched on for a record that will be taken, not for a refused one.
  if (area->headClass == 1 && !(status & kStatusPower) && !ControlCameraHeadPower(kCAM_POWER_ON)) return 0;
  int32_t idle = 0;
  if (!m_eUpdateStep.compare_exchange_strong(idle, 1))
    return refuse(kCAM_API_CALLED_IN_INVALID_STATE, "実行できるアップデートステップではないとき!\n");
  m_bUpdateFailed = 0;
  CopyCAM_EST_UPDATE_DATA(&m_stUpdateData, data);
  // Cleared before the instruction: only this request's notification counts,
  // and one that comes before the instruction returns is not lost.
  std::atomic<int32_t>& entered = area->headClass == 0 ? m_bUpdateModeChangeCallBack : m_bCUUpdateModeChangeCallBack;
  entered = 0;
  // A request that never reached update mode leaves no update running, so
  // that a later one (and the camera's own start-up) is not taken for it.
  if (!Instruct(area->headClass == 0 ? kInstCardUpdateMode : kInstHeadUpdateMode)) {
    m_eUpdateStep = 0;
    return 0;
  }
  if (WaitFlag(entered, kUpdatePolls)) return 1;
  OutputDebugLogA("アップデートモードへ移行できないとき!\n");
  m_eUpdateStep = 0;
  return 0;
}

int CCameraQZCIF3::ExecUpdateStep(int32_t* step) {
  int result = 0;
  if (m_pCCameraDriver && !m_bUpdateFailed) {
    switch (m_eUpdateStep.load()) {
      case 1: result = UpdateStartStep(); break;
      case 2: result = UpdateEraseStep(); break;
      case 3: result = UpdatePacketStep(); break;
      case 4: result = UpdateFinishStep(); break;
      default: result = EndUpdateWithError(kCAM_NO_ERROR); break;
    }
  }
  if (step) *step = m_eUpdateStep;
  return result;
}

int CCameraQZCIF3::EndUpdateWithError(tagCAM_ERROR error) {
  // Leaving update mode answers with a notification that would otherwise
  // run the step again.
  m_bUpdateFailed = 1;
  uint16_t status = 0;
  if (ReadStatusWord(&status) == MAL_OK) WriteStatusWord(static_cast<uint16_t>(status & ~kStatusUpdateMode));
  UpdateEnd();
  ReportUpdate(kReportFailed, 0, error);
  return 0;
}

bool CCameraQZCIF3::ReadUpdateValue(int32_t parameter, long bytes, uint32_t* value) {
  uint16_t words[2] = {};
  if (!ReadCameraWords(parameter, words, bytes)) return false;
  *value = bytes == 4 ? (static_cast<uint32_t>(words[1]) << 16 | words[0]) : words[0];
  return true;
}

int CCameraQZCIF3::UpdateStartStep() {
  m_lUpdateAreaRow = m_stUpdateData.kTarget;
  const UpdateArea* area = areaOf(m_lUpdateAreaRow);
  if (!area) return EndUpdateWithError(kCAM_NO_ERROR);
  uint16_t status = 0;
  if (tagMALRESULT r = ReadStatusWord(&status); r != MAL_OK) {
    sleepMs(1800);
    OutputDebugLogA(
        "カメラステータスがROMアップデートモードになっているか? カメラステータスの取得しようとしたが取得できない!\n");
    ConvertCameraBoardFuncError(r);
    return EndUpdateWithError(LastErrorValue());
  }
  uint16_t needed = kStatusUpdateMode | kStatusPower;
  if (area->headClass == 0) {
    OutputDebugLogA("6秒待ち開始\n");
    sleepMs(6000);
    OutputDebugLogA("6秒待ち終了\n");
    needed = kStatusUpdateMode;
  }
  if ((status & needed) != needed) {
    OutputDebugLogA("ROMアップデートモードになっていない!\n");
    return EndUpdateWithError(kCAM_NO_ERROR);
  }
  uint16_t code = area->code;
  if (!WriteCameraWords(kPrmUpdateArea, &code, 2)) {
    OutputDebugLogA("ROMアップデート領域設定できない!\n");
    return EndUpdateWithError(LastErrorValue());
  }
  ReportUpdate(kReportStarted, 0, kCAM_NO_ERROR);
  m_eUpdateStep = 2;
  if (!Instruct(kInstErase)) {
    OutputDebugLogA("ROMアップデート初期化要求できない!\n");
    return EndUpdateWithError(LastErrorValue());
  }
  return 1;
}

int CCameraQZCIF3::UpdateEraseStep() {
  const UpdateArea* area = areaOf(m_lUpdateAreaRow);
  if (!area) return EndUpdateWithError(kCAM_NO_ERROR);
  uint32_t status = 0;
  if (!ReadUpdateValue(kPrmUpdateStatus, 2, &status)) {
    OutputDebugLogA("ROMアップデートステータス問い合わせできない!\n");
    return EndUpdateWithError(LastErrorValue());
  }
  if ((status & 0xFF) != 2) {
    OutputDebugLogFormatA("ROM消去できてない! ID_CAMPRM_UPDATE_STATUS:%lx\n", static_cast<unsigned long>(status & 0xFF));
    return EndUpdateWithError(kEraseNotDone);
  }
  m_eUpdateStep = 3;
  ReportUpdate(kReportErased, 0, kCAM_NO_ERROR);
  m_lUpdateAddress = area->start;
  m_lUpdatePacketsLeft = area->size / area->packet;
  if (!UpdateWritePacket(m_lUpdateAddress, m_lUpdateAddress + area->packet - 1)) {
    OutputDebugLogA("1パケット分書き込みできてない!\n");
    return EndUpdateWithError(LastErrorValue());
  }
  return 1;
}

int CCameraQZCIF3::UpdatePacketStep() {
  const UpdateArea* area = areaOf(m_lUpdateAreaRow);
  if (!area) return EndUpdateWithError(kCAM_NO_ERROR);
  uint32_t status = 0;
  if (!ReadUpdateValue(kPrmUpdateStatus, 2, &status)) {
    OutputDebugLogA("アップデート書込完了待ちステップでROMアップデートステータス問い合わせできない!\n");
    return EndUpdateWithError(LastErrorValue());
  }
  OutputDebugLogFormatA("ID_CAMPRM_UPDATE_STATUS:%x\n", static_cast<unsigned>(status));
  if ((status & 0xFF) != 4) return EndUpdateWithError(kPacketNotWritten);
  uint32_t headSum = 0;
  if (!ReadUpdateValue(kPrmPacketChecksum, 4, &headSum)) return EndUpdateWithError(LastErrorValue());
  const long offset = m_lUpdateAddress - area->start;
  if (headSum != CalcPacketCheckSum(offset, offset + area->packet - 1)) return EndUpdateWithError(kPacketNotWritten);

  const long total = static_cast<long>(m_stUpdateData.dwSize);
  long percent = total > 0 ? static_cast<long>(static_cast<long long>(offset) * 100 / total) : 0;
  percent = std::clamp(percent, 1L, 99L);
  OutputDebugLogFormatA("kCAM_EST_PROGRESS_UPDATEEX=%d[%%]\n", static_cast<int>(percent));
  ReportUpdate(kCAM_EST_PROGRESS_UPDATEEX, static_cast<uint64_t>(percent), kCAM_NO_ERROR);

  if (--m_lUpdatePacketsLeft <= 0) {
    OutputDebugLogA("全てのパケットを書き込んだとき\n");
    uint16_t word = 0;
    if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
      OutputDebugLogA("全てのパケットを書き込んだときのカメラステータスの取得に失敗\n");
      ConvertCameraBoardFuncError(r);
      return EndUpdateWithError(LastErrorValue());
    }
    if (const long r = UpdateAllPacketEnd(); r != MAL_OK) {
      OutputDebugLogA("ファームに全パケット書込完了を伝えられない\n");
      ConvertCameraBoardFuncError(static_cast<int32_t>(r));
      return EndUpdateWithError(LastErrorValue());
    }
    m_eUpdateStep = 4;
    if (UpdateEnd()) return 1;
    OutputDebugLogA("ファームに全パケット書込完了後に標準動作モードへ移行できない\n");
    m_eUpdateStep = 3;
    return 0;
  }
  OutputDebugLogA("書込むパケット残りがあるとき\n");
  m_lUpdateAddress += area->packet;
  if (area->skipLength > 0 && m_lUpdateAddress >= area->skipStart &&
      m_lUpdateAddress < area->skipStart + area->skipLength) {
    m_lUpdateAddress = area->skipStart + area->skipLength;
    m_lUpdatePacketsLeft -= area->skipLength / area->packet;
  }
  if (!UpdateWritePacket(m_lUpdateAddress, m_lUpdateAddress + area->packet - 1))
    return EndUpdateWithError(LastErrorValue());
  m_eUpdateStep = 3;
  return 1;
}

int CCameraQZCIF3::UpdateFinishStep() {
  uint16_t status = 0;
  if (tagMALRESULT r = ReadStatusWord(&status); r != MAL_OK) {
    OutputDebugLogA("アップデート完了待ちステップのカメラステータスの取得に失敗\n");
    ConvertCameraBoardFuncError(r);
    return EndUpdateWithError(LastErrorValue());
  }
  if (status & kStatusUpdateMode) {
    OutputDebugLogA("標準動作モードに設定したのにアップデートモードのままになっている\n");
    return EndUpdateWithError(kCAM_NO_ERROR);
  }
  m_eUpdateStep = 0;
  OutputDebugLogA("アプリへアップデート進捗 100% 通知する kCAM_EST_PROGRESS_UPDATEEX=100[%]\n");
  ReportUpdate(kCAM_EST_PROGRESS_UPDATEEX, 100, kCAM_NO_ERROR);
  return 1;
}

int CCameraQZCIF3::UpdateWritePacket(long first, long last) {
  const long size = last - first + 1;
  if (size > kMaxPacket) return 0;
  const UpdateArea* area = areaOf(m_lUpdateAreaRow);
  const long offset = area ? first - area->start : -1;
  if (!m_pCCameraDriver || size <= 0 || offset < 0 || offset + size > static_cast<long>(m_vUpdateImage.size())) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const long words = size / 4 + (size % 4 ? 1 : 0);
  OutputDebugLogFormatA("パケットサイズ→%d 書込みサイズ:%d\n", static_cast<int>(size), static_cast<int>(words));
  const auto address = static_cast<uint32_t>(first);
  uint16_t where[2] = {static_cast<uint16_t>(address & 0xFFFF), static_cast<uint16_t>(address >> 16)};
  if (!WriteCameraWords(kPrmWriteAddress, where, 4)) return 0;
  OutputDebugLogFormatA("書き込みアドレス→%d\n", static_cast<int>(first));
  std::vector<uint32_t> packet(static_cast<size_t>(words), 0);
  std::memcpy(packet.data(), m_vUpdateImage.data() + offset, static_cast<size_t>(size));
  if (!SetMemoryData(1, kPacketAddress, static_cast<uint32_t>(words), packet.data())) return 0;
  return Instruct(kInstWritePacket) ? 1 : 0;
}

long CCameraQZCIF3::UpdateAllPacketEnd() {
  if (!m_pCCameraDriver) return MAL_OK;
  uint16_t one = 1;
  return WriteHeadParam(static_cast<tagE_PRMID>(kPrmAllPacketsWritten), &one, 2);
}

int CCameraQZCIF3::UpdateEnd() {
  if (!m_pCCameraDriver) return 0;
  m_bUpdateModeClearCallBack = 0;
  if (!Instruct(kInstLeaveUpdateMode)) return 0;
  return WaitFlag(m_bUpdateModeClearCallBack, kUpdatePolls) ? 1 : 0;
}
