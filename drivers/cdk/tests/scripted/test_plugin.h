#pragma once
// Control surface of the kit's test plug-in "cdktestdrv": three model
// factories of scripted cameras, constructed in the order "Model A",
// "Model B", "Model C", and a string table with the camera descriptions.

#include <string>
#include <vector>

#include "cdk/types.h"

namespace cdktest {

class CDK_INTERFACE IPluginControl {
 public:
  virtual ~IPluginControl() = default;
  // "OnLoaded <model> <isFirst>" and "OnUnloading <model> <isLast>", in call order.
  virtual std::vector<std::string> FactoryLog() const = 0;
  virtual void ClearFactoryLog() = 0;
  // The plug-in's own look-up in its camera cache, as its exported queries make it.
  virtual bool IsCameraCached(const wchar_t* model, int index) const = 0;
};

inline constexpr const char* kPluginBaseName = "cdktestdrv";
inline constexpr const char* kControlFunction = "cdktest_GetControl";
using GetControlFunction = IPluginControl* (*)();

// Description strings of the plug-in (default language 1031).
inline constexpr int kDescriptionId = 5;        // 1033, 1031; empty in 1036
inline constexpr int kGermanOnlyId = 20;        // 1031 only, alone in its block
inline constexpr int kMissingId = 40;           // no string anywhere

}  // namespace cdktest
