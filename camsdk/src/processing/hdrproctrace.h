#pragma once
// Trace lines of the HDR controller: [AppInfo] with the operation's name, only
// while the SDK's OutputLog switch is on.

#include "entry/sdkframe.h"

#define HDRPROC_LOG(operation, ...) SENCOR_MEMBER_TRACE(L"CHDRProcQZ::" operation, __VA_ARGS__)
