// CCameraQZ460Sim: the camera-layer camera QZ460 on the simulator; everything
// but its values comes from CCameraQZ430Sim.
#include "simulated/cameraqzsimmodels.h"

namespace {

const SimModelValues kQZ460 = {"CCameraQZ460Sim", "QZ460:", 4104, 2174, 2052, 1086, {9, 28, 100}};

}  // namespace

const SimModelValues& CCameraQZ460Sim::Values() const { return kQZ460; }
