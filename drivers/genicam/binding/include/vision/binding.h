// The camera API binding of genicamdrv: everything its users include.
#pragma once

#include "vision/exceptions.h"
#include "vision/image_from_buffer.h"
#include "vision/acquisition.h"
#include "vision/callbacks.h"
#include "vision/core.h"
#include "vision/device_manager.h"
#include "vision/module_tree.h"
#include "vision/nodes.h"
#include "vision/pxcore.h"
