#pragma once
// The camera classes the factory and the enumeration construct, reached
// through one table of constructors. Each camera family fills its entry when
// it is built (builtInConstructor in cameraregistry.cpp); an empty entry makes
// a "no device" camera: no index to probe, and opening reports
// (kCAM_API_CAMERA_NOT_FOUND, 1000). Tests put their own classes in the table.

#include <cstdint>
#include <functional>
#include <memory>

#include "camsdk/cameracore.h"

enum class CameraClass {
  QZ630,
  QZ640,
  QZ810,
  QZCIF3,
  QZ420,
  QZ420Sim,
  QZ430,
  QZ430Sim,
  QZ450,
  QZ450Sim,
  QZ460,
  QZ460Sim,
  QZ650,
  QZ650Sim,
  QZM650,
  QZ660,
  QZ660Sim,
  Count
};

// The class name ("CCameraQZ650Sim").
const char* cameraClassName(CameraClass cameraClass);

// Makes one object; the argument is the frame-buffer size of the four
// frame-grabber classes (0 for a probe) and is ignored by the others. May
// return null or throw std::bad_alloc when there is no memory.
using CameraConstructor = std::function<std::unique_ptr<CCameraCore>(uint32_t frameBufferSize)>;

// Replaces an entry; an empty constructor restores the built-in one.
void setCameraConstructor(CameraClass cameraClass, CameraConstructor constructor);

// Constructs an object of the class (null when construction failed).
std::unique_ptr<CCameraCore> constructCamera(CameraClass cameraClass, uint32_t frameBufferSize);
