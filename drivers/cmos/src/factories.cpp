// The fourteen model factories, constructed here in one unit so that their
// order (and so the list, which runs the other way) does not depend on the
// linker: QZ430 first, PVC7710M last, which makes it the head of the list.
#include "factories.h"

#include "imx253_304.h"
#include "imx264.h"
#include "pvc7710m.h"
#include "qz430.h"
#include "qz430m.h"
#include "qz460.h"
#include "frame_processor.h"
#include "rbtk_camera.h"
#include "tk340_camera.h"

namespace cmos {

std::shared_ptr<kvi::cdk::ICamera> CreateModelCamera(int kind, std::uint32_t index) {
  switch (kind) {
    case kQZ430: return std::make_shared<kvi::cdk::CQZ430Camera>(static_cast<std::uint16_t>(index));
    case kQZ430M: return std::make_shared<kvi::cdk::CQZ430MCamera>(static_cast<std::uint16_t>(index));
    case kQZ460: return std::make_shared<kvi::cdk::CQZ460Camera>(static_cast<std::uint16_t>(index));
    case kZRM800: return std::make_shared<kvi::cdk::CPVC7710MCamera>(static_cast<std::uint16_t>(index));
    case kKS536M:
    case kKS524M: return std::make_shared<kvi::cdk::CIMX253_304Camera>(static_cast<std::uint16_t>(index), kind);
    case kKS512C: return std::make_shared<kvi::cdk::CIMX264Camera>(static_cast<std::uint16_t>(index), kind);
    default: break;
  }
  const auto cameraIndex = static_cast<std::uint16_t>(index);
  const wchar_t* name = ModelName(kind);
  switch (kind) {
    case kTK310: return std::make_shared<kvi::cdk::CTK310Camera>(cameraIndex, kind, name);
    case kRB210: return std::make_shared<kvi::cdk::CRB210Camera>(cameraIndex, kind, name);
    case kRB220: return std::make_shared<kvi::cdk::CRB220Camera>(cameraIndex, kind, name);
    case kTK330: return std::make_shared<kvi::cdk::CTK330Camera>(cameraIndex, kind, name);
    case kTK320: return std::make_shared<kvi::cdk::CTK320Camera>(cameraIndex, kind, name);
    case kRB240: return std::make_shared<kvi::cdk::CRB240Camera>(cameraIndex, kind, name);
    case kTK340: return std::make_shared<kvi::cdk::CTK340Camera>(cameraIndex);
    default: return {};
  }
}

std::shared_ptr<kvi::cdk::ICameraFrameProcessor> CreateModelProcessor(int kind, std::uint32_t index) {
  const auto cameraIndex = static_cast<std::int32_t>(index);
  switch (kind) {
    case kTK310:
    case kRB210:
    case kRB220:
    case kTK330:
    case kTK320:
    case kRB240: return std::make_shared<kvi::cdk::CFrameProcessor>(ModelName(kind), cameraIndex);
    case kTK340: return std::make_shared<kvi::cdk::CFrameProcessorHR>(ModelName(kind), cameraIndex, 4912, 3684);
    default: return {};
  }
}

namespace {

class CQZ430Factory final : public CModelFactory<kQZ430> {};
class CQZ430MFactory final : public CModelFactory<kQZ430M> {};
class CQZ460Factory final : public CModelFactory<kQZ460> {};
template <int Kind>
class CIMX253_304Factory final : public CModelFactory<Kind> {};
template <int Kind>
class CIMX264Factory final : public CModelFactory<Kind> {};
class CTK310Factory final : public CModelFactory<kTK310> {};
class CRB240Factory final : public CModelFactory<kRB240> {};
class CTK330Factory final : public CModelFactory<kTK330> {};
class CTK340Factory final : public CModelFactory<kTK340> {};
class CTK320Factory final : public CModelFactory<kTK320> {};
class CRB210Factory final : public CModelFactory<kRB210> {};
class CRB220Factory final : public CModelFactory<kRB220> {};
class CPVC7710MFactory final : public CModelFactory<kZRM800> {};

CQZ430Factory g_qz430;
CQZ430MFactory g_qz430m;
CQZ460Factory g_qz460;
CIMX253_304Factory<kKS536M> g_ks536m;
CIMX253_304Factory<kKS524M> g_ks524m;
CIMX264Factory<kKS512C> g_ks512c;
CTK310Factory g_tk310;
CRB240Factory g_rb240;
CTK330Factory g_tk330;
CTK340Factory g_tk340;
CTK320Factory g_tk320;
CRB210Factory g_rb210;
CRB220Factory g_rb220;
CPVC7710MFactory g_pvc7710m;

}  // namespace
}  // namespace cmos
