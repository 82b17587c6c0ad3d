#pragma once
// Control surface of the simulated QZ2USB driver and its cameras, for tests
// and the demo. The driver module QZ2USB3X64.sys plugs the cameras its
// QZ2USB3X64.ini names at entry ([Camera0] to [Camera7]: Model, Version,
// Build, Serial, Stall, ReadFails, HangFile: while that file exists the camera
// keeps its control requests unanswered and sends no frame, as one that hangs;
// HangOnStill=link or pipe: the camera makes that file itself as a still's first
// frame is due, once, and with pipe it goes on answering control requests)
// and unplugs them at unload; everything else
// here steers or watches the cameras plugged at that moment, by their index.

#include <stddef.h>
#include <stdint.h>

#define QZ2USB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// One I/O control request as a camera saw it (refused ones too).
typedef struct QZ2USB_CALL {
  int32_t camera;
  int32_t write;      // 1 write request, 0 read request
  uint16_t code;      // camera command code
  uint16_t length;    // data length the request gave
  uint32_t words[16]; // the first data words of a write (zero beyond its length)
} QZ2USB_CALL;

// Plugs the cameras the settings file names; the number plugged.
QZ2USB_API int32_t qz2usb_plug_from_ini(const char* iniPath);
// Unplugs every camera: its device and interface leave the system, and the
// handles still open on it fail every request, the reads waiting too.
QZ2USB_API void qz2usb_unplug_all(void);
QZ2USB_API int32_t qz2usb_camera_count(void);

// The next count control requests of the camera fail (-1: all of them, 0: none).
QZ2USB_API int32_t qz2usb_fail_requests(int32_t camera, int32_t count);
// Pipe reads fail at once (1) or are served (0).
QZ2USB_API int32_t qz2usb_fail_reads(int32_t camera, int32_t on);
// The pipe keeps every read pending (1) or delivers again (0).
QZ2USB_API int32_t qz2usb_stall(int32_t camera, int32_t on);
// Control requests are kept unanswered until their caller cancels them (1), or
// answered again (0), those still kept as well; they are logged all the same.
QZ2USB_API int32_t qz2usb_hold_requests(int32_t camera, int32_t on);
// Shortest time between two frames, in microseconds (33,333 at plug-in).
QZ2USB_API int32_t qz2usb_set_frame_interval(int32_t camera, uint32_t microseconds);
// The next count frames come with half the rows of the read-out window.
QZ2USB_API int32_t qz2usb_short_frames(int32_t camera, int32_t count);
// The next count frames carry the whole header but only half their pixel bytes.
QZ2USB_API int32_t qz2usb_cut_frames(int32_t camera, int32_t count);
// The next count frames carry an exposure that many microseconds off the camera's.
QZ2USB_API int32_t qz2usb_skew_exposure(int32_t camera, int32_t count, int32_t offset);
// Read answers carry the whole command data, whatever length was asked (1), or as asked (0).
QZ2USB_API int32_t qz2usb_overlong_answers(int32_t camera, int32_t on);
// One-push white balance (the mode written 1) reads 0 after this many reads of the mode (3 at plug-in; -1: never).
QZ2USB_API int32_t qz2usb_one_push_reads(int32_t camera, int32_t count);
// Handles open on the camera's device and pipe.
QZ2USB_API int32_t qz2usb_open_handles(int32_t camera);
// Frames delivered and pipe reads received since plug-in; -1 for no such camera.
QZ2USB_API int64_t qz2usb_frames_sent(int32_t camera);
QZ2USB_API int64_t qz2usb_reads_received(int32_t camera);
// A command's stored 32-bit values (at most count); the number copied, -1 when unknown.
QZ2USB_API int32_t qz2usb_get_values(int32_t camera, uint16_t code, uint32_t* values, int32_t count);

// The call log of every camera, oldest first: the calls since the log was
// first cleared (none are kept before).
QZ2USB_API size_t qz2usb_log_count(void);
QZ2USB_API int32_t qz2usb_log_get(size_t index, QZ2USB_CALL* call);
QZ2USB_API void qz2usb_log_clear(void);

#ifdef __cplusplus
}
#endif
