// The 3-to-4-byte crop of the USB-direct cameras' live and recording copies,
// through the USB-core cameras' window copy: four pixels a byte shuffle
// where the processor has one, the fourth byte of each work pixel kept.
#include "usbdirect/framecropqz420.h"

#include "usbcore/orientedcopy.h"

void QZ420CropToBgrx(uint8_t* work, const uint8_t* frame, uint32_t frameWidth, uint32_t left, uint32_t top,
                     uint32_t width, uint32_t height) {
  usbcore::CopyRgb8Oriented(work, width, 4, frame, frameWidth, 3, left, top, width, height, 0, 0, 0);
}
