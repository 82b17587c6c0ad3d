#pragma once
// CCameraQZ6X: base of the QZ6X lineage (QZ610, QZ620, QZ630): the default
// settings every model of the lineage applies after the core's defaults.

#include "framegrabber/cameraqz.h"

class SENCOR_API CCameraQZ6X : public CCameraQZ {
 public:
  explicit CCameraQZ6X(uint32_t dmaTransferBufferSize = 0x550000);
  ~CCameraQZ6X() override;

  int InitDefault() override;
  virtual int InitDefault6X() = 0;

 protected:
  // Channels 0 to 3 in turn through SetIPLuminanceLevel; stops at the first failure.
  int InitDefaultIPLuminanceLevel(tagCAM_IP_LEVEL_ADJUST_EX& level);
  // 1 when `boardId` is one of the model's head texts (the head's own and the two
  // the simulated board reports), with the factory prefix written to `name`.
  static int NameFromHeadId(const char* boardId, const char* const (&ids)[3], const char* prefix, char* name,
                            long size);
};
