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
// or a negative value for a bad profile (an unknown key, a value out of range).
// Numbers are decimal or 0x-hexadecimal. The base camera's keys:
//   vendor, model, version, info, serial, guid: its texts (defaults "Tavren",
//     "U3V-4030M", "1.0.0", "Simulated USB3 Vision camera", "SIM0001",
//     "TVR000000001"),
//     of any length: the USB string descriptors carry up to 126 characters of
//     each and the bootstrap registers 63, and the host cuts what it keeps;
//   vid: the USB vendor id (0..0xFFFF, default 0x2C5A);
//   usb: 2 or 3 (default 3), the speed and bulk packet size (512 or 1024);
//   events: 1 (default) with an event interface and EIRM, 0 without;
//   width, height: 1..65535 (default 4096 x 3000); format: a pixel format by
//     name or PFNC value (Mono8 default; BayerRG8, Mono10p, Mono12p,
//     BayerRG10p, BayerRG12p);
//   alignment: the SI Info transfer alignment, a power of two (default the
//     bulk packet size);
//   link: the link's rate in MB/s, 0 unlimited (default 450); rate: frames per
//     second, 0 back to back as the link allows (default 0);
//   first_block: the block id each stream start counts from, 0 or 1 (default 1);
//   response_time: the maximum device response time it tells, in ms (default 200);
//   descriptor faults for the driver's parser: ctrl_burst=1 (a control
//     endpoint companion with bMaxBurst 1), extra_interface=1 (a fourth,
//     non-USB3 Vision interface), zero_length=1 (a descriptor of length 0),
//     empty_string=1..8 (that string of the device info descriptor, in its
//     order GUID, vendor, model, family, version, info, serial, user name, is
//     empty).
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
// Faults separated by commas ("restart_blocks,bad_leader") are armed in one
// step, and none of them when one is unknown.
// Control faults: no_ack, wrong_id, wrong_length (acknowledges the host must
// ignore), late_ack=ms, pending_ack=ms (a PENDING_ACK with that time-out
// first), pending_silence=ms (a PENDING_ACK with that time-out, and then no
// answer), pending_silence_at=address (the same, with the longest time-out
// of 65,535 ms, for the accesses at that address only), no_ack_at=address
// (no answer to the access covering it, which the camera still carries out),
// ack_status=n,
// fail_register=address (the access covering it is refused),
// fail_nth_at=address/n (the n-th access covering it from now is refused, and
// the next count - 1 after it; the ones before it are carried out),
// refuse_map=address (a read of more than 8 bytes there is refused).
// Stream faults: bad_leader, short_leader, long_leader, bad_trailer,
// short_trailer, long_trailer, short_segment (half a payload transfer comes),
// trailer_status=n, skip_blocks=n, restart_blocks (the block id from 0),
// block_id=n (the next block's id is n, and the ones after count on),
// leader_stall and leader_status=n (the transfer that would bring the next
// leader stalls, or ends with no bytes and that USBD status: the leader is
// lost, the rest of its block comes), sleep_cut (at the next system sleep the
// block in flight, or the next one, is cut short: its trailer follows the
// payload sent so far), and stall=endpoint (the next transfer on it stalls; 0x83 the stream, 0x82 the
// events, 0x81 the acknowledges, 0x01 the commands).
// Besides those: ack_bytes=n (READMEM_ACK with n data
// bytes, WRITEMEM_ACK reporting n written), empty_write_ack (SCD length 0),
// ack_id=n (another acknowledge id), usbd_status=n (a bulk transfer ends with
// success, no bytes and that USBD status), hold_ack (the answer is kept back
// until a control-in transfer is cancelled, and then lost), and disconnect
// (the camera stops answering; the bus is not told).
U3VSIM_API int u3vsim_fault(int camera, const char* fault, int count);
// The request log, one line per request: its latest lines only, as once it
// passes 64 KiB its older half goes (with the lines from before a reset);
// returns the length of what it holds.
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
