#pragma once
// The look-up-table objects the raw development takes: 16-bit entry buffers
// of the common image module, made for the CIF3 and PCI still development.
#include "qelpixbase/qelpixbase.h"

// A new, empty table object in *out (the caller sizes and releases it); 0 on success.
inline int CreateLutObject(qel::IQelBuffer** out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  void* made = nullptr;
  if (QelPixbase_CreateObject(qel::CLSID_QelWordBuffer, &made) != qel::S_OK || made == nullptr) return 1;
  *out = static_cast<qel::IQelBuffer*>(made);
  return 0;
}
