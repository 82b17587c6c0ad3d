// CCameraQZSim: the start-up rows the simulated models share. Each row stores
// its value, then hands it to the simulator; regions cover the whole live
// frame (the still ROI the whole still frame).
#include "simulated/cameraqzsim.h"

namespace {

tagCAM_RECTANGLE_EX whole(int32_t width, int32_t height) { return {0, 0, width - 1, height - 1}; }

}  // namespace

#define LINK_CALL(expr) (link_ ? link_->expr : kCAM_API_INTERNAL_ERROR)

int CCameraQZSim::DefaultLv(const char* className, int32_t width, int32_t height, bool withBytes,
                            const char* ccdWord) {
  const int ok = RunDefaultHook(
      className, "InitDefaultCameraParamLv", "InitCameraParam",
      {{"SetLvImageSizeEx",
        [&] {
          lvWidth_ = width;
          lvHeight_ = height;
          return LINK_CALL(SetLvImageSize(width, height));
        }},
       {"SetLvBinningModeEx",
        [&] {
          lvBinning_ = 0;
          return LINK_CALL(SetLvBinningMode(0));
        }},
       {"SetLvBytesAChannelEx",
        withBytes ? std::function<tagCAM_ERROR()>([&] {
          lvBytes_ = 1;
          return LINK_CALL(SetLvBytesAChannel(1));
        })
                  : nullptr},
       {"SetLvRoi",
        [&] {
          lvRoi_ = whole(width, height);
          return LINK_CALL(SetLvRoi(&lvRoi_));
        }},
       {ccdWord, [&] {
          lvCcdType_ = 0;
          return LINK_CALL(SetLvCCDImageType(0));
        }}});
  if (ok == 1 && withBytes) lvShift_ = 6;
  return ok;
}

int CCameraQZSim::DefaultSia(const char* className, int32_t width, int32_t height, bool withBytes) {
  const int ok = RunDefaultHook(
      className, "InitDefaultCameraParamSia", "InitCameraParam",
      {{"SetSiaImageSizeEx",
        [&] {
          siaWidth_ = width;
          siaHeight_ = height;
          return LINK_CALL(SetSiaImageSize(width, height));
        }},
       {"SetSiaBinningModeEx",
        [&] {
          siaBinning_ = 0;
          return LINK_CALL(SetSiaBinningMode(0));
        }},
       {"SetSiaBytesAChannelEx",
        withBytes ? std::function<tagCAM_ERROR()>([&] {
          siaBytes_ = 1;
          return LINK_CALL(SetSiaBytesAChannel(1));
        })
                  : nullptr},
       {"SetSiaRoi",
        [&] {
          siaRoi_ = whole(width, height);
          return LINK_CALL(SetSiaRoi(&siaRoi_));
        }},
       {"SetSiaCCDImageTypeEx", [&] {
          siaCcdType_ = 0;
          return LINK_CALL(SetSiaCCDImageType(0));
        }}});
  if (ok == 1 && withBytes) siaShift_ = 6;
  return ok;
}

int CCameraQZSim::DefaultExp(const char* className, const ExpDefaults& v) {
  aeLock_ = 1;
  const tagCAM_RATIONAL shutter{v.shutterNumerator, 1000000};
  const tagCAM_RATIONAL limit{1, 4};
  const int ok = RunDefaultHook(
      className, "InitDefaultCameraParamExp", "InitCameraParam",
      {{"SetExpModeEx",
        [&] {
          expMode_ = v.mode;
          return LINK_CALL(SetExpModeEx(v.mode));
        }},
       {"SetAeAdjustmentEx",
        [&] {
          aeAdjustment_ = 0;
          return LINK_CALL(SetAeAdjustmentEx(0));
        }},
       {"SetAeRegionEx",
        [&] {
          aeRegion_ = whole(lvWidth_, lvHeight_);
          return LINK_CALL(SetAeRegionEx(&aeRegion_));
        }},
       {"SetExpShutterSpeed",
        [&] {
          const tagCAM_ERROR r = LINK_CALL(SetExpShutterSpeed(&shutter));
          if (r == kCAM_NO_ERROR) manualShutter_ = shutter;
          return r;
        }},
       {"SetExpIso",
        [&] {
          iso_ = v.iso;
          return LINK_CALL(SetExpIso(v.iso));
        }},
       {"SetExpGainedExposureModeEx",
        [&] {
          gainedExpMode_ = 0;
          return LINK_CALL(SetExpGainedExposureModeEx(0));
        }},
       {"SetExpRealExposureLimitEx", [&] {
          // The only start-up call whose refusal reaches the error pair.
          const tagCAM_ERROR r = LINK_CALL(SetExpRealExposureLimitEx(&limit));
          if (r != kCAM_NO_ERROR)
            SetError(r, kCAM_DETAIL_NONE);
          else
            realExposureLimit_ = limit;
          return r;
        }}});
  if (ok == 1) exposedStatus_ = 3;
  return ok;
}

int CCameraQZSim::DefaultWB(const char* className, int32_t mode) {
  return RunDefaultHook(className, "InitDefaultCameraParamWB", "InitDefaultCameraParamWB",
                        {{"SetWbModeEx",
                          [&] {
                            wbMode_ = mode;
                            return LINK_CALL(SetWbMode(mode));
                          }},
                         {"SetWbRegionEx",
                          [&] {
                            wbRegion_ = whole(lvWidth_, lvHeight_);
                            return LINK_CALL(SetWbRegion(&wbRegion_));
                          }},
                         {"SetWbRGBGainEx", [&] {
                            wbGainR_ = wbGainG_ = wbGainB_ = 1.0;
                            return LINK_CALL(SetWbRGBGain(1.0, 1.0, 1.0));
                          }}});
}

int CCameraQZSim::DefaultBB(const char* className) {
  return RunDefaultHook(className, "InitDefaultCameraParamBB", "InitDefaultCameraParamBB",
                        {{"SetBbModeEx",
                          [&] {
                            bbMode_ = 0;
                            return LINK_CALL(SetBbMode(0));
                          }},
                         {"SetBbRegionEx",
                          [&] {
                            bbRegion_ = whole(lvWidth_, lvHeight_);
                            return LINK_CALL(SetBbRegion(&bbRegion_));
                          }},
                         {"SetBbRGBOffsetEx", [&] {
                            bbOffsetR_ = bbOffsetG_ = bbOffsetB_ = 0;
                            return LINK_CALL(SetBbRGBOffset(0, 0, 0));
                          }}});
}

int CCameraQZSim::DefaultFcs(const char* className) {
  fcsRunning_ = 0;
  fcsWord1_ = fcsWord2_ = 0;
  fcsWord3_ = fcsWord4_ = 0;
  return RunDefaultHook(className, "InitDefaultCameraParamFcs", "InitCameraParam", {{"SetFcsRegion", [&] {
                                                                                      fcsRegion_ = whole(lvWidth_, lvHeight_);
                                                                                      return LINK_CALL(SetFcsRegion(&fcsRegion_));
                                                                                    }}});
}

int CCameraQZSim::DefaultIP(const char* className, int32_t colorMode, int32_t contrastMode, bool withColorSpace,
                            bool withBw) {
  orientation_ = 0;
  const int ok = RunDefaultHook(
      className, "InitDefaultCameraParamIP", "InitDefaultCameraParamIP",
      {{"SetIpSharpness",
        [&] {
          sharpness_ = 1;
          return LINK_CALL(SetIpSharpnessMode(1));
        }},
       {"SetIpColor",
        [&] {
          colorMode_ = colorMode;
          return LINK_CALL(SetIpColor(colorMode));
        }},
       {"SetIpContrast",
        [&] {
          contrastMode_ = contrastMode;
          return LINK_CALL(SetIpContrastMode(contrastMode));
        }},
       {"SetIpColorSpace", withColorSpace ? std::function<tagCAM_ERROR()>([&] {
          colorSpace_ = 0;
          return LINK_CALL(SetIpColorSpace(0));
        })
                                          : nullptr},
       {"SetIpCustomBWCoefficient", withBw ? std::function<tagCAM_ERROR()>([&] {
          bwR_ = 0.299;
          bwG_ = 0.587;
          bwB_ = 0.114;
          return LINK_CALL(SetIpCustomBWCoefficient(0.299, 0.587, 0.114));
        })
                                            : nullptr}});
  if (ok == 1 && withBw) noiseReduction_ = 1;
  return ok;
}
