#pragma once
// Buffers the jig hands to a camera for a still (CAM_SIA_CaptureEx) or a
// live view (CAM_LV_StartMovieEx, CAM_LV_ContinueMovieEx) are the camera's
// until it gives them back or is known to have stopped: a camera whose live
// view runs on after a refused stop, or whose still completes after the
// jig's time-out, still writes into them. Memory the jig lets go of while a
// camera holds it is kept here and freed once the camera is done with it,
// or when the library unloads.

#include <cstddef>

namespace jig {

enum class Loan { Still, Live };

// Before the buffer goes to the camera; settle answers whether the camera
// took it. A camera that took it holds no earlier buffer of the same use:
// it takes one still at a time, and a live view writes into the buffer it
// was given last.
void lend(void* camera, Loan use, const void* memory);
bool settle(void* camera, Loan use, const void* memory, bool taken);

// The camera is done with its oldest buffer of the use: the still ended, or
// the live frame came.
void givenBack(void* camera, Loan use);
// The camera holds no buffer of the use any more: its stop succeeded or it
// reports the use stopped.
void stopped(void* camera, Loan use);
// After a refused stop: a camera that was lost writes into none of its
// buffers any more.
void stopRefused(void* camera);

// Frees memory of std::aligned_alloc, at once or, while a camera may still
// write into it, once it has given it back or stopped.
void release(void* memory);
// How many buffers are kept for cameras that have not finished with them.
std::size_t keptBuffers();

}  // namespace jig
