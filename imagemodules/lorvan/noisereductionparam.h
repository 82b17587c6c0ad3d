#pragma once
// One parameter file's record, owned by the service.

#include <memory>

#include "nr_types.h"

namespace qel::lorvan {

class CNoiseReductionParam {
 public:
  CNoiseReductionParam();
  virtual ~CNoiseReductionParam();
  // Fills the record from a parameter file: S_OK or E_INVALIDARG.
  virtual HRESULT ReadParameterFile(const wchar_t* path);

  NrDc7Param* record() { return record_.get(); }

 private:
  std::unique_ptr<NrDc7Param> record_;
};

// Reads the record from the image's processing parameters; the failure of
// obtaining them is returned.
HRESULT ReadParamFromImage(IQelImage* image, NrDc7Param& record);

}  // namespace qel::lorvan
