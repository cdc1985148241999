// The exported C interface: one line per function, through one helper per result kind.
#include "VexaCap.h"
#include "vexacap_frame.h"
#include "vexacap_threads.h"

#include "adapters.h"

#include "core/areas/acquisition.h"
#include "core/areas/autoexposure.h"
#include "core/setup/bringup.h"
#include "core/base/context.h"
#include "core/areas/discovery.h"
#include "core/areas/exposure.h"
#include "core/areas/gain.h"
#include "core/areas/identity.h"
#include "core/setup/persistence.h"
#include "core/protocol/protocol.h"
#include "core/areas/resolution.h"
#include "core/areas/trigger.h"
#include "core/setup/virtualcam.h"
#include "core/pipeline/band_workers.h"
#include "core/pipeline/corrections.h"
#include "core/pipeline/pipeline.h"
#include "core/pipeline/tone_setters.h"
#include "core/pipeline/whitebalance.h"

using namespace adapters;

// One line per exported function, so the list reads like a table; the formatter keeps out.
// clang-format off
extern "C" {

// ---- Library frame ----
int CameraGetVersion(int* major, int* minor) noexcept { return always_zero([=] { get_api_version(major, minor); }); }
int CameraGetLastError(int* code) noexcept { return always_zero([=] { store(code, get_last_error()); }); }

// ---- Register protocol ----
int CameraGetFirmVersion(int index, int* version) noexcept { return outputs([=](int* v) { return get_firm_version(index, v); }, version); }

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
int CameraGetImageSize(int index, int* width, int* height) noexcept { return outputs([=](int* w, int* h) { return get_image_size(index, w, h); }, width, height); }
int CameraGetImageDepth(int index, int* bits) noexcept { return outputs([=](int* b) { return get_image_depth(index, b); }, bits); }
int CameraGetImageBufferSize(int index, int* size, int format) noexcept { return outputs([=](int* s) { return get_image_buffer_size(index, s, format); }, size); }
int CameraGetISPImageBufferSize(int index, int* size, int width, int height, int format) noexcept { return outputs([=](int* s) { return get_isp_image_buffer_size(index, s, width, height, format); }, size); }
int CameraQueryImage(int index, unsigned char* buffer, int* size, int format) noexcept { return status([=] { return query_image(index, buffer, size, format); }); }
int CameraQueryImage2(int index, unsigned char* buffer, int* size, int* slot, int format) noexcept { return status([=] { return query_image2(index, buffer, size, slot, format); }); }
int CameraQueryImageLV(int index, unsigned int* buffer, int* size, int format) noexcept { return status([=] { return query_image_lv(index, buffer, size, format); }); }
int CameraClearHostBuffer(int index) noexcept { return status([=] { return clear_host_buffer(index); }); }
int CameraSetTimeout(int index, int ms) noexcept { return status([=] { return set_time_out(index, ms); }); }
int CameraGetTimeout(int index, int* ms) noexcept { return outputs([=](int* m) { return get_time_out(index, m); }, ms); }

// ---- Exposure and frame timing ----
int CameraSetExposure(int index, int e) noexcept { return status([=] { return set_exposure(index, e); }); }
int CameraGetExposure(int index, int* e) noexcept { return int_value(e, [=] { return get_exposure(index); }); }
int CameraGetExposureUnit(int index, double* ms) noexcept { return real_value(ms, [=] { return get_exposure_unit(index); }); }
int CameraGetExposureTime(int index, double* ms) noexcept { return real_value(ms, [=] { return get_exposure_time(index); }); }
int CameraSetDelay(int index, int lines) noexcept { return status([=] { return set_delay(index, lines); }); }
int CameraGetDelay(int index, int* lines) noexcept { return int_value(lines, [=] { return get_delay(index); }); }
int CameraSetHighspeed(int index, bool on) noexcept { return status([=] { return set_highspeed(index, on); }); }
int CameraGetHighspeed(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_highspeed(index); }); }
int CameraSetFrameRate(int index, bool enable, double fps) noexcept { return status([=] { return set_frame_rate(index, enable, fps); }); }
int CameraGetFrameRate(int index, bool* enable, double* fps) noexcept { return outputs([=](bool* e, double* f) { return get_frame_rate(index, e, f); }, enable, fps); }

// ---- Automatic exposure and gain ----
int CameraSetAEC(int index, bool on) noexcept { return status([=] { return set_aec(index, on); }); }
int CameraGetAEC(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_aec(index); }); }
int CameraSetAGC(int index, bool on) noexcept { return status([=] { return set_agc(index, on); }); }
int CameraGetAGC(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_agc(index); }); }
int CameraSetAETarget(int index, int target) noexcept { return status([=] { return set_ae_target(index, target); }); }
int CameraGetAETarget(int index, int* target) noexcept { return int_value(target, [=] { return get_ae_target(index); }); }
int CameraGetAvg(int index, int* mean) noexcept { return int_value(mean, [=] { return get_avg(index); }); }
int CameraSetAntiFlicker(int index, int type) noexcept { return status([=] { return set_anti_flicker(index, type); }); }
int CameraGetAntiFlicker(int index, int* type) noexcept { return int_value(type, [=] { return get_anti_flicker(index); }, 1); }

// ---- Sensor gain ----
int CameraSetGain(int index, int gain) noexcept { return status([=] { return set_gain(index, gain); }); }
int CameraGetGain(int index, int* gain) noexcept { return int_value(gain, [=] { return get_gain(index); }); }
int CameraSetAdvancedGain(int index, int setting) noexcept { return status([=] { return set_advanced_gain(index, setting); }); }
int CameraGetAdvancedGain(int index, int* setting) noexcept { return int_value(setting, [=] { return get_advanced_gain(index); }); }

// ---- Resolution, readout mode, region of interest ----
int CameraGetResolutionCount(int index, int* count) noexcept { return int_value(count, [=] { return get_resolution_count(index); }); }
int CameraGetResolutionMax(int index, int* width, int* height) noexcept { return outputs([=](int* w, int* h) { return get_resolution_max(index, w, h); }, width, height); }
int CameraGetResolution(int index, int number, int* width, int* height) noexcept { return outputs([=](int* w, int* h) { return get_resolution(index, number, w, h, nullptr); }, width, height); }
int CameraSetResolution(int index, int number, int* width, int* height) noexcept { return status([=] { return set_resolution(index, number, width, height, nullptr) && reapply_exposure(index); }); }
int CameraSetResolutionMode(int index, int mode) noexcept { return status([=] { return set_resolution_mode(index, mode); }); }
int CameraGetResolutionMode(int index, int* mode) noexcept { return int_value(mode, [=] { return get_resolution_mode(index); }); }
int CameraSetROI(int index, int x, int y, int width, int height) noexcept { return status([=] { return set_ROI(index, x, y, width, height) && reapply_exposure(index); }); }
int CameraSetLineHeight(int index, int lines) noexcept { return status([=] { return set_line_height(index, lines); }); }
int CameraGetLineHeight(int index, int* lines) noexcept { return int_value(lines, [=] { return get_line_height(index); }); }
int CameraSetLineTrigger(int index, int on) noexcept { return status([=] { return set_line_trigger(index, on); }); }
int CameraGetLineTrigger(int index, int* on) noexcept { return int_value(on, [=] { return get_line_trigger(index); }); }

// ---- Trigger, strobe and GPIO ----
int CameraGetGPIO(int index, int* value) noexcept { return int_value(value, [=] { return get_gpio(index); }); }
int CameraSetGPIO(int index, int mask, int value) noexcept { return status([=] { return set_gpio(index, mask, value) >= 0; }); }
int CameraEnableStrobe(int index, int enable) noexcept { return status([=] { return enable_strobe(index, enable != 0); }); }
int CameraGetStrobe(int index, bool* enabled) noexcept { return outputs([=](bool* e) { return get_strobe(index, e); }, enabled); }
int CameraSetTriggerPolarity(int index, int polarity) noexcept { return status([=] { return set_trigger_polarity(index, polarity != 0); }); }
int CameraGetTriggerPolarity(int index, bool* polarity) noexcept { return outputs([=](bool* p) { return get_trigger_polarity(index, p); }, polarity); }
int CameraSetStrobePolarity(int index, int polarity) noexcept { return status([=] { return set_strobe_polarity(index, polarity != 0); }); }
int CameraGetStrobePolarity(int index, bool* polarity) noexcept { return outputs([=](bool* p) { return get_strobe_polarity(index, p); }, polarity); }
int CameraSetTriggerDelay(int index, int delay) noexcept { return status([=] { return set_trigger_delay(index, delay); }); }
int CameraGetTriggerDelay(int index, int* delay) noexcept { return int_value(delay, [=] { return get_trigger_delay(index); }); }
int CameraSetStrobeDelay(int index, int delay) noexcept { return status([=] { return set_strobe_delay(index, delay); }); }
int CameraGetStrobeDelay(int index, int* delay) noexcept { return int_value(delay, [=] { return get_strobe_delay(index); }); }
int CameraSetStrobeDuration(int index, int duration) noexcept { return status([=] { return set_strobe_duration(index, duration); }); }
int CameraGetStrobeDuration(int index, int* duration) noexcept { return int_value(duration, [=] { return get_strobe_duration(index); }); }
int CameraSetDebouncerTime(int index, int time) noexcept { return status([=] { return set_debouncer_time(index, time); }); }
int CameraGetDebouncerTime(int index, int* time) noexcept { return int_value(time, [=] { return get_debouncer_time(index); }); }
int CameraSetSnapMode(int index, int mode) noexcept { return status([=] { return set_snap_mode(index, mode); }); }
int CameraGetSnapMode(int index, int* mode) noexcept { return int_value(mode, [=] { return get_snap_mode(index); }); }
int CameraSetSnapNum(int index, int count) noexcept { return status([=] { return set_snap_num(index, count); }); }
int CameraGetSnapNum(int index, int* count) noexcept { return int_value(count, [=] { return get_snap_num(index); }); }
int CameraTriggerShot(int index) noexcept { return status([=] { return trigger_shot(index); }); }
int CameraSetGlobalReset(int index, int enable) noexcept { return status([=] { return switch_global_reset(index, enable != 0); }); }
int CameraGetGlobalReset(int index, bool* enabled) noexcept { return flag_or_false(enabled, [=] { return get_global_reset(index); }); }

// ---- Parameter groups and identity data ----
int CameraSaveParameter(int index, int group) noexcept { return status([=] { return save_parameter(index, group); }); }
int CameraLoadParameter(int index, int group) noexcept { return status([=] { return load_parameter(index, group); }); }
int CameraReadSerialNumber(int index, char* buffer, int size) noexcept { return status([=] { return buffer && size >= SERIAL_LENGTH && get_serialnumber(index, buffer, size); }); }
int CameraReadUserData(int index, char* buffer, int count) noexcept { return status([=] { return read_user_data(index, buffer, count); }); }
int CameraWriteUserData(int index, char* buffer, int count) noexcept { return status([=] { return write_user_data(index, buffer, count); }); }

// ---- Virtual camera ----
int CameraInitVirtual(int index, int product_id, ISPParam* param) noexcept { return status([=] { return init_camera_virtual(index, product_id, param); }); }

// ---- Image pipeline ----
int CameraISP(int index, unsigned char* source, unsigned char* destination, int width, int height, int format) noexcept { return status([=] { return camera_isp(index, source, destination, width, height, format) == 0; }); }
int CameraSetMirrorX(int index, bool on) noexcept { return status([=] { return set_mirror_x(index, on); }); }
int CameraSetMirrorY(int index, bool on) noexcept { return status([=] { return set_mirror_y(index, on); }); }
int CameraGetMirrorX(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_mirror_x(index); }); }
int CameraGetMirrorY(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_mirror_y(index); }); }
int CameraSetRotate(int index, int angle) noexcept { return status([=] { return camera_set_rotate(index, angle) == 0; }); }
int CameraSetInterpolation(int index, int mode) noexcept { return status([=] { return set_interpolation(index, mode); }); }
int CameraGetInterpolation(int index, int* mode) noexcept { return int_value(mode, [=] { return get_interpolation(index); }); }

// ---- White balance ----
int CameraSetWBGain(int index, double red, double green, double blue) noexcept { return status([=] { return set_wb_gain(index, red, green, blue); }); }
int CameraGetWBGain(int index, double* red, double* green, double* blue) noexcept { return outputs([=](double* r, double* g, double* b) { return get_wb_gain(index, r, g, b); }, red, green, blue); }
int CameraOnePushWB(int index) noexcept { return status([=] { return one_push_wb(index); }); }
int CameraSetAWB(int index, bool on) noexcept { return status([=] { return set_awb(index, on); }); }
int CameraGetAWB(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_awb(index); }); }

// ---- Tone curves and colour ----
int CameraSetGamma(int index, double gamma) noexcept { return status([=] { return set_gamma(index, gamma); }); }
int CameraGetGamma(int index, double* gamma) noexcept { return real_value(gamma, [=] { return get_gamma(index); }); }
int CameraSetContrast(int index, double contrast) noexcept { return status([=] { return set_contrast(index, contrast); }); }
int CameraGetContrast(int index, double* contrast) noexcept { return real_value(contrast, [=] { return get_contrast(index); }); }
int CameraSetSaturation(int index, double saturation) noexcept { return status([=] { return set_saturation(index, saturation); }); }
int CameraGetSaturation(int index, double* saturation) noexcept { return real_value(saturation, [=] { return get_saturation(index); }); }
int CameraSetBlackLevel(int index, int level) noexcept { return status([=] { return set_black_level(index, level); }); }
int CameraGetBlackLevel(int index, int* level) noexcept { return int_value(level, [=] { return get_black_level(index); }); }
int CameraSetLUT(int index, unsigned char* table, int length) noexcept { return status([=] { return set_lut(index, table, length); }); }
int CameraGetLUT(int index, unsigned char* table, int* length) noexcept { return status([=] { return get_lut(index, table, length); }); }

// ---- Enhancement, noise reduction, fixed-pattern correction ----
int CameraSetEnhancement(int index, bool on) noexcept { return status([=] { return set_enhancement(index, on); }); }
int CameraGetEnhancement(int index, bool* on) noexcept { return flag_or_false(on, [=] { return get_enhancement(index); }); }
int CameraSetDenoise(int index, bool on) noexcept { return status([=] { return set_denoise(index, on); }); }
int CameraGetDenoise(int index, bool* on) noexcept { return flag_or_keep(on, [=] { return get_denoise(index); }); }
int CameraSetFPN(int index, bool on) noexcept { return status([=] { return set_fpn(index, on); }); }
int CameraGetFPN(int index, bool* on) noexcept { return flag_or_keep(on, [=] { return get_fpn(index); }); }

// ---- Identity (include/vexacap_identity.h) ----
int CameraGetIdentity(int index, CameraIdentity* identity) noexcept { return status([=] { return get_identity(index, identity); }); }
int CameraGetAttachedIdentity(int index, CameraIdentity* identity) noexcept { return status([=] { return get_attached_identity(index, identity); }); }

// ---- Frame record (include/vexacap_frame.h) ----
int CameraQueryImageInfo(int index, unsigned char* buffer, int* size, int format, VexaCapFrameInfo* info) noexcept { return status([=] { return query_image_info(index, buffer, size, format, info); }); }

// ---- Pipeline threads (include/vexacap_threads.h) ----
int CameraSetPipelineThreads(int index, int threads) noexcept { return status([=] { return set_pipeline_threads(index, threads); }); }
int CameraGetPipelineThreads(int index, int* threads) noexcept { return outputs([=](int* t) { return get_pipeline_threads(index, t); }, threads); }

}  // extern "C"
// clang-format on
