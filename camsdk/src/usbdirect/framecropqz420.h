#pragma once
// The window of a USB-direct camera's frame that a stream delivers, moved
// from the frame's 3-byte BGR pixels into 4-byte work pixels (BGRx) of rows
// `width` pixels long. The fourth byte of each work pixel is left as it was.

#include <cstddef>
#include <cstdint>

// frame: the first pixel of a frame of frameWidth x 3-byte rows; the window
// begins at (left, top) and is width x height pixels, inside the frame.
void QZ420CropToBgrx(uint8_t* work, const uint8_t* frame, uint32_t frameWidth, uint32_t left, uint32_t top,
                     uint32_t width, uint32_t height);
