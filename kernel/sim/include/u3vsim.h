#pragma once
// Simulated USB3 Vision cameras on the driver framework's USB bus, and a raw
// host that talks to a camera the driver does not hold. Plain C types only.

#include <stddef.h>

#if defined(QZ_U3VSIM_BUILD)
#define U3VSIM_API __attribute__((visibility("default")))
#else
#define U3VSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Plugs a camera described by "key=value;..." over the base camera; returns
// its id (from 1, in plug order) once the bus has offered it to the drivers,
// or a negative value for a bad profile.
// microscope=<model> makes it one of the GenICam microscope cameras (KS-524M,
// KS-512C, RB250, QZ460, QZ430M, QZ430, ZRM800-CAM-M) with that model's
// features and defaults, which the other keys may change: info (its
// DeviceManufacturerInfo), service=1 (the "-Service" firmware, which a
// DeviceReset after BootOptions Runtime brings back as the runtime model),
// link_speed (DeviceLinkSpeed in bytes per second), temperature (degrees
// Celsius), user_data1 and user_data2 (the files' first content). Each reset
// takes the camera off the bus and brings it back under the same id.
U3VSIM_API int u3vsim_plug(const char* profile);
// Pulls the camera out (surprise != 0) or removes it in order; returns 0, or
// -1 for an unknown camera.
U3VSIM_API int u3vsim_unplug(int camera, int surprise);
// The system sleeps (on = 0) or wakes (on != 0) with the camera plugged:
// its driver leaves D0 for D3 and comes back. 0, or -1 for an unknown camera.
U3VSIM_API int u3vsim_power(int camera, int on);
// Sends an EVENT_CMD packet when events are enabled: 0, or -1.
U3VSIM_API int u3vsim_event(int camera, unsigned id, const void* data, size_t size);
// Arms a fault for the next count times: 0, or -1 for an unknown fault.
// Besides the control and stream faults: ack_bytes=n (READMEM_ACK with n data
// bytes, WRITEMEM_ACK reporting n written), empty_write_ack (SCD length 0),
// ack_id=n (another acknowledge id), usbd_status=n (a bulk transfer ends with
// success, no bytes and that USBD status), hold_ack (the answer is kept back
// until a control-in transfer is cancelled, and then lost), and disconnect
// (the camera stops answering; the bus is not told).
U3VSIM_API int u3vsim_fault(int camera, const char* fault, int count);
// The request log, one line per request; returns the whole log's length.
// A microscope camera adds a line for each feature the host writes
// ("SET Name=value", "EXEC Name" for a command) and "RESET" for a restart.
U3VSIM_API size_t u3vsim_log(int camera, char* text, size_t size);
// Copies up to size bytes of a microscope camera's UserData1 (file 1) or
// UserData2 (file 2); returns the file's length (0 for another file or camera).
U3VSIM_API size_t u3vsim_file(int camera, int file, void* data, size_t size);

// Raw host. Results: bytes moved, or -1 time-out, -2 stall, -3 gone, -4 bad call.
U3VSIM_API int u3vsim_host_open(int camera);
U3VSIM_API int u3vsim_host_close(int camera);
U3VSIM_API long u3vsim_host_control(int camera, int type, int request, int value, int index, void* data,
                                    size_t length, int timeoutMs);
U3VSIM_API long u3vsim_host_transfer(int camera, int endpoint, void* data, size_t size, int timeoutMs);

#ifdef __cplusplus
}
#endif
