#include "camsdk/cameracore.h"

// The interface holds no data: construction installs it, copying copies nothing.
CCameraCore::CCameraCore() = default;
CCameraCore::CCameraCore(const CCameraCore&) = default;
CCameraCore& CCameraCore::operator=(const CCameraCore&) = default;
CCameraCore::~CCameraCore() = default;
