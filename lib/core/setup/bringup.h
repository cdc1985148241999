// Camera bring-up and teardown, the start sequence of CameraInit and the closing of CameraFree.
#pragma once

// Brings up the camera of slot `index`: the context with its starting values, the device
// opened and claimed, identity read, frame ring allocated and reader thread started. `name` and
// `reserved` are not used. Mode bit 0 opens the camera for its I/O lines only (no ring, no
// reader). Codes: 1 index, 6 slot in use or the camera's device held by another slot (also the
// port of a camera that went away while open, until its slot is freed), the lookup's code (1, 5,
// or none when fewer cameras are attached), 8 product id not in the catalogue, 4 the device
// cannot be found or opened again or the context cannot be allocated. A failure leaves the slot
// empty.
[[nodiscard]] bool init_camera_ex(int index, const char* name, unsigned int reserved, int mode);
[[nodiscard]] bool init_camera(int index);

// Teardown: closes the slot to new calls (they fail with 3), waits for the running ones, stops
// the reader, releases and closes the device, frees every buffer, empties the slot. Codes 1 and 3
// (also when another teardown of the slot runs). Not for a thread inside a call on that slot.
[[nodiscard]] bool free_camera(int index);

// Report whether a camera is open in the slot (codes 1, 3); nothing is sent to the camera.
[[nodiscard]] bool reset_camera(int index);
[[nodiscard]] bool reconnect(int index);

// CameraInit: bring-up, then the start sequence. False only when bring-up failed.
[[nodiscard]] bool start_camera(int index);
// CameraFree: abort_query, 100 ms, stop_video, free_camera.
void close_camera(int index);
