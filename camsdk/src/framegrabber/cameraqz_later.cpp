// Slots of CCameraQZ that the live view, still capture, recording, firmware
// update and link steps fill in. Until those exist each answers the neutral
// value of cameraqz_slots.inc: nothing is started that could reach them.
#include "framegrabber/cameraqz.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FG_OWN(pos, ret, name, params)
#define FG_MODEL(pos, ret, name, params, answer)
#define FG_LATER(pos, ret, name, params, answer) \
  ret CCameraQZ::name params { return fgSlotAnswer<ret>(answer); }
#include "framegrabber/cameraqz_slots.inc"
#pragma GCC diagnostic pop
