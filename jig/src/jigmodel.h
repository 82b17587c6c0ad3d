#pragma once
// Which per-model classes a control creates for the attached camera.

#include <cstdint>

class CJig_GetCameraCapture;
class CJig_CheckDataExtraction;
class CJig_CheckShading;
class CJig_DetectAndSetPixelDefects;

enum class JigModel { None, QZ470BW, QZ610, QZ630, QZ640, QZ650, QZ660, QZ810BW, QZ810CL };

// Camera kind codes of parameter 2 of CAM_EST_GetInternalParameterEx.
namespace jigkind {
inline constexpr int32_t kQZ810 = 6;
inline constexpr int32_t kQZ420 = 7;
inline constexpr int32_t kQZ450 = 8;
}  // namespace jigkind

// Queries the camera kind; false when the query fails.
bool queryCameraKind(void* camera, int32_t* kind);
// Queries the colour (1 monochrome, 0 colour); false when the query fails.
bool queryCameraColour(void* camera, int32_t* colour);

// The model of a control's run: false (with the failure logged as name +
// " - Get CameraType Error", " - Get Color Error" or " - Invalid Color Error")
// when the queries do not settle it.
bool settleRunModel(void* camera, const char* name, JigModel* model);
// The model of a control's constructor: false when there is no camera or the
// kind query fails; a failed colour query of a QZ810 selects the colour classes.
bool settleConstructedModel(void* camera, JigModel* model);

// The model of a kind; kind 6 is split by the colour (1 monochrome, else colour).
JigModel modelOfKind(int32_t kind, int32_t colour);

// The objects of a model, made with the ordinary allocator (null for None or
// when memory ran out), and the image size of a run.
CJig_GetCameraCapture* newCapture(JigModel model);
CJig_CheckDataExtraction* newExtraction(JigModel model);
CJig_CheckShading* newJudge(JigModel model);
CJig_DetectAndSetPixelDefects* newDetector(JigModel model);
void imageSizeOf(JigModel model, int32_t* width, int32_t* height);
