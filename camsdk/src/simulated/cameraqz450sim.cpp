// CCameraQZ450Sim: the USB-direct camera QZ450 on the simulator; everything
// but its values comes from CCameraQZ420Sim.
#include "simulated/cameraqzsimmodels.h"

namespace {

const SimModelValues kQZ450 = {"CCameraQZ450Sim", "QZ450:", 2448, 1920, 1224, 960, {1, 50, 100}};

}  // namespace

const SimModelValues& CCameraQZ450Sim::Values() const { return kQZ450; }
