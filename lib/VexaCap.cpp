// The exported C interface: one line per function, through one helper per result kind.
#include "VexaCap.h"

#include "adapters.h"

#include "vexacore/acquisition.h"
#include "vexacore/bringup.h"
#include "vexacore/context.h"
#include "vexacore/discovery.h"
#include "vexacore/protocol.h"

using namespace adapters;

// One line per exported function, so the list reads like a table; the formatter keeps out.
// clang-format off
extern "C" {

// ---- Library frame ----
int CameraGetVersion(int* major, int* minor) noexcept { return always_zero([=] { get_api_version(major, minor); }); }
int CameraGetLastError(int* code) noexcept { return always_zero([=] { store(code, get_last_error()); }); }

// ---- Register protocol ----
int CameraGetFirmVersion(int index, int* version) noexcept { return status([=] { return get_firm_version(index, version); }); }

// ---- Discovery ----
int CameraGetCount(int* count) noexcept { return always_zero([=] { store(count, get_camera_count()); }); }
int CameraGetName(int index, char* serial, char* name) noexcept { return position([=] { return get_camera_name(index, serial, name, nullptr, nullptr); }); }
int CameraGetID(int index, int* model_index, int* product_id) noexcept { return position([=] { return get_camera_name(index, nullptr, nullptr, model_index, product_id); }); }

// ---- Bring-up and teardown ----
int CameraInit(int index) noexcept { return status([=] { return start_camera(index); }); }
int CameraInitIO(int index) noexcept { return status([=] { return init_camera_ex(index, nullptr, 0, 1); }); }
int CameraFree(int index) noexcept { return always_zero([=] { close_camera(index); }); }
int CameraReset(int index) noexcept { return status([=] { return reset_camera(index); }); }
int CameraReconnect(int index) noexcept { return status([=] { return reconnect(index); }); }

// ---- Frame acquisition ----
int CameraGetImageSize(int index, int* width, int* height) noexcept { return status([=] { return get_image_size(index, width, height); }); }
int CameraGetImageDepth(int index, int* bits) noexcept { return status([=] { return get_image_depth(index, bits); }); }
int CameraGetImageBufferSize(int index, int* size, int format) noexcept { return status([=] { return get_image_buffer_size(index, size, format); }); }
int CameraGetISPImageBufferSize(int index, int* size, int width, int height, int format) noexcept { return status([=] { return get_isp_image_buffer_size(index, size, width, height, format); }); }
int CameraQueryImage(int index, unsigned char* buffer, int* size, int format) noexcept { return status([=] { return query_image(index, buffer, size, format); }); }
int CameraQueryImage2(int index, unsigned char* buffer, int* size, int* slot, int format) noexcept { return status([=] { return query_image2(index, buffer, size, slot, format); }); }
int CameraQueryImageLV(int index, unsigned int* buffer, int* size, int format) noexcept { return status([=] { return query_image_lv(index, buffer, size, format); }); }
int CameraClearHostBuffer(int index) noexcept { return status([=] { return clear_host_buffer(index); }); }
int CameraSetTimeout(int index, int ms) noexcept { return status([=] { return set_time_out(index, ms); }); }
int CameraGetTimeout(int index, int* ms) noexcept { return status([=] { return get_time_out(index, ms); }); }

}  // extern "C"
// clang-format on
