#pragma once
// The PCI camera's function-by-state permission table, shared by the camera
// and its simulated model: 175 rows of function identifier and allowed states
// (bit n = state n, states 0 to 11).

#include <span>

#include "simulated/cameraqzsimmodels.h"

std::span<const SimPermissionRow> PermissionTableQZ650();
