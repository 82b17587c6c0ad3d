#pragma once
// Trace lines of the PCI access layer, with the qualified member as their source.
#include "entry/sdkframe.h"

#define KORVEL_TRACE(member, format, ...) \
  SENCOR_MEMBER_TRACE(L"CCommunicationKorvel::" member, format __VA_OPT__(, ) __VA_ARGS__)
