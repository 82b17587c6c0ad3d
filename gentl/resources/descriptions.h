#pragma once
// The GenICam descriptions the producer carries, found by their resource id
// (101 system, 104 interface, 105 device, 109 data stream), as the XMLFILE
// resources of the module would be.

#include <cstddef>
#include <cstdint>

namespace VRN_GenTL {

struct EmbeddedDescription {
  const uint8_t* data;
  size_t size;
};

// Null when the module carries no description of that id.
const EmbeddedDescription* FindDescription(uint16_t resourceId);

}  // namespace VRN_GenTL
