#pragma once
// Trace lines of the camera-layer link: "CCommunicationKESASDK::<operation> "
// and the formatted text, with [AppInfo], while the SDK's trace switch is on.

__attribute__((format(printf, 2, 3))) void LinkTrace(const char* operation, const char* format, ...);
