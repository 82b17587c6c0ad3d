#include "jigmodel.h"

#include <new>

#include "cameracapture.h"
#include "camsdk/camapi.h"
#include "checkshading.h"
#include "jiglog.h"

bool queryCameraKind(void* camera, int32_t* kind) {
  return CAM_EST_GetInternalParameterEx(static_cast<CAM_HANDLE>(camera), 1, 2, kind) != 0;
}

bool queryCameraColour(void* camera, int32_t* colour) {
  return CAM_IP_GetColorEx(static_cast<CAM_HANDLE>(camera), 1, reinterpret_cast<tagCAM_IP_COLOR_MODE*>(colour)) != 0;
}

JigModel modelOfKind(int32_t kind, int32_t colour) {
  switch (kind) {
    case 0:
    case 2:
      return JigModel::QZ610;
    case 1:
      return JigModel::QZ470BW;
    case 3:
      return JigModel::QZ630;
    case 5:
      return JigModel::QZ640;
    case jigkind::kQZ810:
      return colour == 1 ? JigModel::QZ810BW : JigModel::QZ810CL;
    case 9:
      return JigModel::QZ650;
    case 13:
      return JigModel::QZ660;
    default:
      return JigModel::None;
  }
}

CJig_GetCameraCapture* newCapture(JigModel model) {
  switch (model) {
    case JigModel::QZ470BW: return new (std::nothrow) CJig_QZ470BWGetCameraCapture;
    case JigModel::QZ610:
    case JigModel::QZ630: return new (std::nothrow) CJig_QZ610GetCameraCapture;
    case JigModel::QZ640: return new (std::nothrow) CJig_QZ640GetCameraCapture;
    case JigModel::QZ650: return new (std::nothrow) CJig_QZ650GetCameraCapture;
    case JigModel::QZ660: return new (std::nothrow) CJig_QZ660GetCameraCapture;
    case JigModel::QZ810BW: return new (std::nothrow) CJig_QZ810BWGetCameraCapture;
    case JigModel::QZ810CL: return new (std::nothrow) CJig_QZ810CLGetCameraCapture;
    case JigModel::None: break;
  }
  return nullptr;
}

CJig_CheckDataExtraction* newExtraction(JigModel model) {
  switch (model) {
    case JigModel::QZ470BW: return new (std::nothrow) CJig_QZ470BWCheckDataExtraction;
    case JigModel::QZ610:
    case JigModel::QZ630: return new (std::nothrow) CJig_QZ610CheckDataExtraction;
    case JigModel::QZ640: return new (std::nothrow) CJig_QZ640CheckDataExtraction;
    case JigModel::QZ650: return new (std::nothrow) CJig_QZ650CheckDataExtraction;
    case JigModel::QZ660: return new (std::nothrow) CJig_QZ660CheckDataExtraction;
    case JigModel::QZ810BW: return new (std::nothrow) CJig_QZ810BWCheckDataExtraction;
    case JigModel::QZ810CL: return new (std::nothrow) CJig_QZ810CLCheckDataExtraction;
    case JigModel::None: break;
  }
  return nullptr;
}

CJig_CheckShading* newJudge(JigModel model) {
  switch (model) {
    case JigModel::QZ470BW: return new (std::nothrow) CJig_QZ470BWCheckShading;
    case JigModel::QZ610:
    case JigModel::QZ630: return new (std::nothrow) CJig_QZ610CheckShading;
    case JigModel::QZ640: return new (std::nothrow) CJig_QZ640CheckShading;
    case JigModel::QZ650: return new (std::nothrow) CJig_QZ650CheckShading;
    case JigModel::QZ660: return new (std::nothrow) CJig_QZ660CheckShading;
    case JigModel::QZ810BW: return new (std::nothrow) CJig_QZ810BWCheckShading;
    case JigModel::QZ810CL: return new (std::nothrow) CJig_QZ810CLCheckShading;
    case JigModel::None: break;
  }
  return nullptr;
}

void imageSizeOf(JigModel model, int32_t* width, int32_t* height) {
  *width = 1434;
  *height = 1050;
  switch (model) {
    case JigModel::QZ640: *width = 1688; *height = 1248; break;
    case JigModel::QZ650: *width = 1936; *height = 1226; break;
    case JigModel::QZ660: *width = 4240; *height = 3018; break;
    default: break;
  }
}

bool settleRunModel(void* camera, const char* name, JigModel* model) {
  int32_t kind = 0;
  if (!queryCameraKind(camera, &kind)) {
    if (g_nOutputLog == 1) JigLogPrintf("%s - Get CameraType Error\n", name);
    return false;
  }
  int32_t colour = 1;
  if (kind == jigkind::kQZ810) {
    if (!queryCameraColour(camera, &colour)) {
      if (g_nOutputLog == 1) JigLogPrintf("%s - Get Color Error\n", name);
      return false;
    }
    if (colour != 0 && colour != 1) {
      if (g_nOutputLog == 1) JigLogPrintf("%s - Invalid Color Error\n", name);
      return false;
    }
  }
  *model = modelOfKind(kind, colour);
  return true;
}

bool settleConstructedModel(void* camera, JigModel* model) {
  int32_t kind = 0;
  if (camera == nullptr || !queryCameraKind(camera, &kind)) return false;
  int32_t colour = 0;
  if (kind == jigkind::kQZ810 && !queryCameraColour(camera, &colour)) colour = 0;
  *model = modelOfKind(kind, colour);
  return true;
}
