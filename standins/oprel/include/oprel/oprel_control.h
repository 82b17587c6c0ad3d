#pragma once
// Control surface of the camera-layer stand-in "Oprel": where drivers keep
// their configuration, a log of the calls the layer served, and cameras that
// go silent. Bind
// Oprel_Control by name, or call it directly when linked.

#include <string>
#include <vector>

#include "kvi/cam/oprel.h"

namespace oprel {

class KVICAM_INTERFACE IOprelControl {
 public:
  virtual ~IOprelControl() = default;
  // Handed to each driver as it registers; default: the folder of Oprel, with a trailing separator.
  virtual void SetConfigDirectory(const std::wstring& directory) = 0;
  virtual std::wstring ConfigDirectory() const = 0;
  // One line per served call: "RegisterDriver cmosdrv", "CreateCamera Tavren QZ430 0", "Initialize 0", ...
  virtual std::vector<std::string> CallLog() const = 0;
  virtual void ClearCallLog() = 0;
  // The cameras stop sending frames (silent) or send them again. While silent
  // a frame call waits for its time-out (without end when it has none) until
  // the silence ends (its frame then comes), its acquisition is stopped (it
  // ends as a stopped wait does, with CamNoFrame), its camera closes or the
  // layer exits (CamNotAvailable). Another process makes the layer silent
  // while the file named by the environment variable OPREL_SILENCE_FILE exists;
  // a frame call that waits in that silence makes the file of that name with
  // ".waiting" added.
  virtual void SetSilent(bool silent) = 0;
  // How many frame calls wait in the silence now, so that a test acts only
  // once its call is waiting.
  virtual int SilentWaits() const = 0;
};

}  // namespace oprel

extern "C" OPREL_API oprel::IOprelControl* Oprel_Control();
