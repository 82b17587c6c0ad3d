// The PCI access layer's side of HDR: the live request thread puts each frame
// into the HDR controller's input of its exposure and passes a frame on only
// once every exposure of the bracket has arrived; the single-frame thread puts
// each frame of an HDR still into the input the camera names.
#include <algorithm>
#include <cstring>

#include "pcicamera/communicationkorvel.h"
#include "pcicamera/korveltrace.h"
#include "processing/hdrprocqz.h"

void CCommunicationKorvel::StartLiveHdr(int32_t count, int32_t rawInput) {
  m_lHdrExpCount = count;
  m_bHdrRawInput = rawInput;
  std::fill(std::begin(m_adwHdrFrameNumber), std::end(m_adwHdrFrameNumber), 0);
  std::fill(std::begin(m_adwHdrArrived), std::end(m_adwHdrArrived), 0);
  m_bLiveHdr = 1;
}

bool CCommunicationKorvel::TakeLiveHdrInput(const KorvelFrameBuffer* record, bool* pass) {
  *pass = true;
  const int32_t count = m_lHdrExpCount;
  if (m_pHdrProc == nullptr || count < 1 || count > 10) {
    // Without a bracket there is nothing to merge into: the frame goes on as it came.
    KORVEL_TRACE("RequestCameraFrameThread_Lv",
                 "CCommunicationKorvel::RequestCameraFrameThread_Lv live HDR without exposures (%d): frame passed on "
                 "unmerged.\n",
                 static_cast<int>(count));
    return true;
  }
  const auto index = static_cast<int32_t>((record->frameNumber - 1) % static_cast<uint32_t>(count));
  if (!CopyHdrInput(record, index, "CCommunicationKorvel::RequestCameraFrameThread_Lv")) return false;
  m_adwHdrFrameNumber[index] = record->frameNumber;
  m_adwHdrArrived[index] = record->frameNumber;
  for (int32_t i = 0; i < count; ++i) {
    if (m_adwHdrArrived[i] == 0) {
      *pass = false;
      return true;
    }
  }
  KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::Write buffer :%dd\n", static_cast<int>(index));
  return true;
}

bool CCommunicationKorvel::CopyHdrInput(const KorvelFrameBuffer* record, int32_t index, const char* thread) {
  // Not while the receive thread merges the bracket this input belongs to.
  std::unique_lock bracket(m_pHdrProc->BracketLock());
  uint16_t* input = m_pHdrProc->InputBuffer(index);
  const DmaFrameInfo& info = record->info;
  const std::size_t pixels = std::size_t{info.width} * info.height;
  const uint8_t* source = record->buffer + 4096;
  if (input != nullptr) {
    if (m_bHdrRawInput == 1 || info.bytesPerPixel == 2) {
      const std::size_t samples = std::min<std::size_t>(pixels, m_pHdrProc->InputBufferSize() / 2);
      std::memcpy(input, source, samples * 2);
    } else {
      // Each 32-bit pixel's three 10-bit fields become three 16-bit samples.
      const std::size_t count3 = std::min<std::size_t>(pixels, m_pHdrProc->InputBufferSize() / 6);
      for (std::size_t i = 0; i < count3; ++i) {
        uint32_t word;
        std::memcpy(&word, source + i * 4, 4);
        input[i * 3] = static_cast<uint16_t>(word & 0x3FF);
        input[i * 3 + 1] = static_cast<uint16_t>(word >> 10 & 0x3FF);
        input[i * 3 + 2] = static_cast<uint16_t>(word >> 20 & 0x3FF);
      }
    }
  }
  const int set = m_pHdrProc->SetHDRMergeImage(input, index);
  bracket.unlock();
  if (set != 0) {
    KORVEL_TRACE("CopyHdrInput", "%s Error( SetHDRMergeImage( image %d ) ).\n", thread, static_cast<int>(index));
    return false;
  }
  return true;
}

bool CCommunicationKorvel::TakeStillHdrInput(const KorvelFrameBuffer* record) {
  const int32_t index = m_lStillHdrIndex;
  if (m_pHdrProc == nullptr || index < 0 || index >= 10) return false;
  if (!CopyHdrInput(record, index, "CCommunicationKorvel::RequestCameraFrameThread_Sgl")) return false;
  m_adwHdrArrived[index] = record->frameNumber;
  return true;
}
