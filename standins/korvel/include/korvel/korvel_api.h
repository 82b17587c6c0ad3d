#pragma once
// The PCI access library Korvel64: the 25 Korvel_* functions the PCI camera
// binds by name, and the command and response blocks of its command channel.
// Every function except Korvel_DrvOpen takes the device handle first and the
// ErrInfo out-parameter last, and returns 0 for success.

#include <cstdint>

#if defined(KORVEL_BUILD)
#define KORVEL_API extern "C" __attribute__((visibility("default")))
#else
#define KORVEL_API extern "C"
#endif

using KorvelHandle = std::uint64_t;

// Result of a wait that Korvel_ExtInterruptWaitCancel ended.
inline constexpr std::uint32_t kKorvelWaitCancelled = 995;
// Result whose ErrInfo tells the driver's reason.
inline constexpr std::uint32_t kKorvelDriverError = 1208;

// Buffer kinds of Korvel_BufferMap.
inline constexpr std::uint32_t kKorvelImageDma = 1;
inline constexpr std::uint32_t kKorvelShadingDma = 2;

#pragma pack(push, 4)
struct KorvelCommandBlock {
  std::uint32_t paramId;  // 0 for a plain command
  std::uint32_t commandId;
  std::uint32_t bulk;
  void* buffer;           // send buffer
  std::uint32_t length;   // bytes to send, a multiple of 4
};
struct KorvelResponseBlock {
  std::uint32_t status;   // the camera's answer
  std::uint32_t reserved;
  std::uint32_t bulk;
  void* buffer;           // receive buffer
  std::uint32_t length;   // bytes to receive, a multiple of 4
};
#pragma pack(pop)
static_assert(sizeof(KorvelCommandBlock) == 24 && sizeof(KorvelResponseBlock) == 24);

KORVEL_API std::uint32_t Korvel_DrvOpen(std::uint32_t deviceNumber, KorvelHandle* handle, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_DrvClose(KorvelHandle handle, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_CmdCtl(KorvelHandle handle, KorvelCommandBlock* command, KorvelResponseBlock* response,
                                       std::uint32_t timeoutMs, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_BufferMap(KorvelHandle handle, std::uint32_t kind, std::uint32_t id, void* buffer,
                                          std::uint32_t size, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_BufferUnmap(KorvelHandle handle, std::uint32_t kind, std::uint32_t id,
                                            std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ImgDataDmaRead(KorvelHandle handle, std::uint32_t id, std::uint32_t size,
                                               std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ShdDataDmaWrite(KorvelHandle handle, std::uint32_t size, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_MemoryRead(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                           std::uint32_t* value, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_MemoryWrite(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                            std::uint32_t value, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_MemoryBufferRead(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                                 void* buffer, std::uint32_t length, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_MemoryBufferWrite(KorvelHandle handle, std::uint32_t space, std::uint32_t address,
                                                  const void* buffer, std::uint32_t length, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ExtInterruptWait(KorvelHandle handle, std::uint32_t* info, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ExtInterruptWaitCancel(KorvelHandle handle, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ExtInterruptMaskOpen(KorvelHandle handle, std::uint32_t mask, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_AbnormalInterruptWait(KorvelHandle handle, std::uint32_t* info, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_AbnormalInterruptWaitCancel(KorvelHandle handle, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_Reset(KorvelHandle handle, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_FlashMemoryRead(KorvelHandle handle, std::uint32_t selector, std::uint32_t block,
                                                void* buffer, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_FlashMemoryWrite(KorvelHandle handle, std::uint32_t selector, std::uint32_t block,
                                                 const void* buffer, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_FpgaDownload(KorvelHandle handle, const void* data, std::uint32_t size,
                                             std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ClearDMAST_INT(KorvelHandle handle, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ReadConfig(KorvelHandle handle, std::uint32_t offset, std::uint32_t* value,
                                           std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_SpiConfiguration(KorvelHandle handle, std::uint32_t value, std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_ReadFlashConfiguration(KorvelHandle handle, std::uint32_t* value,
                                                       std::uint32_t* errInfo);
KORVEL_API std::uint32_t Korvel_WriteFlashConfiguration(KorvelHandle handle, std::uint32_t value,
                                                        std::uint32_t* errInfo);
