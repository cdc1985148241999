/* VexaCap: the C interface of libVexaCap, the kit for USB industrial cameras. */
#ifndef VEXACAP_H
#define VEXACAP_H

#include <stdbool.h>

#ifdef __cplusplus
#define VEXACAP_NOEXCEPT noexcept
extern "C" {
#else
#define VEXACAP_NOEXCEPT
#endif

/*
 * Conventions. Every function returns 0 on success and 1 on failure; CameraGetLastError tells
 * why. Per-camera functions take the camera index (slot 0 to 255) first. Outputs are written
 * only on success unless a function says otherwise; a getter given a null output pointer fails
 * with VEXACAP_ERROR_ARGUMENT (after the index and camera checks) and writes none of its outputs,
 * unless it says the pointer may be null. The error code stays until the next failure
 * in any thread: a success does not clear it. Every per-camera function can leave
 * VEXACAP_ERROR_INDEX and VEXACAP_ERROR_NO_CAMERA; those are not repeated below.
 *
 * Threads. Any function may be called from any thread, not only the one that opened the camera.
 * Setters and getters of one camera may run in several threads at once, also while another thread
 * queries frames: each getter reports the value the camera was opened with or one a setter (or the
 * automatic exposure and white balance) stored, never a mixture (a getter of several values, such
 * as CameraGetFrameRate or CameraGetWBGain, reports them as one setter left them). Which of two
 * setters of the same setting that run at once comes last is not defined, nor the order of
 * settings that depend on each other (the snap mode and the global reset): set those from one
 * thread. Queries of one camera are served one at a time, each with its own frame; queries of
 * different cameras run independently. CameraFree may run while other threads call the same
 * camera: from its start those calls fail with VEXACAP_ERROR_NO_CAMERA, a waiting query ends with
 * VEXACAP_ERROR_TIMEOUT, and the calls already running finish on the whole camera before it is
 * freed; CameraFree returns once they have. Calls on a slot that CameraInit is opening fail with
 * VEXACAP_ERROR_NO_CAMERA until the camera is open; CameraInit then restores the stored settings
 * one by one, and a getter of several values called meanwhile may see that half done. Opening
 * cameras (CameraInit, CameraInitIO, CameraInitVirtual) and enumerating them (CameraGetCount,
 * CameraGetName, CameraGetAttachedIdentity) use one device table: call those from one thread at a
 * time. The error code is one for the whole library: after a failure in one thread,
 * CameraGetLastError may already tell of a later failure in another.
 */

/* Codes read with CameraGetLastError. */
enum {
    VEXACAP_ERROR_NONE_YET = -1,     /* no failure since the library was loaded */
    VEXACAP_ERROR_INDEX = 1,         /* camera index outside 0 to 255 */
    VEXACAP_ERROR_ARGUMENT = 2,      /* argument not accepted */
    VEXACAP_ERROR_NO_CAMERA = 3,     /* no camera open in that slot */
    VEXACAP_ERROR_NO_DEVICE = 4,     /* no USB device (virtual camera), or device not reachable */
    VEXACAP_ERROR_NOT_FOUND = 5,     /* enumeration found no accepted device */
    VEXACAP_ERROR_SLOT_IN_USE = 6,   /* the slot is already in use */
    VEXACAP_ERROR_NOT_SUPPORTED = 8, /* not supported by this model or firmware */
    VEXACAP_ERROR_READ = 10,         /* a control read from the camera failed */
    VEXACAP_ERROR_WRITE = 11,        /* a control write to the camera failed */
    VEXACAP_ERROR_IMAGE_SIZE = 12,   /* the image size is not known */
    VEXACAP_ERROR_TIMEOUT = 17       /* no frame within the time-out, or acquisition stopped */
};

/* Output format word: one of RAW, GREY, COLOR, with modifier bits. */
enum {
    VEXACAP_FORMAT_RAW = 0x1,
    VEXACAP_FORMAT_GREY = 0x2,
    VEXACAP_FORMAT_COLOR = 0x4,
    VEXACAP_FORMAT_BLUE_FIRST = 0x100,      /* B, G, R byte order */
    VEXACAP_FORMAT_FOUR_BYTES = 0x200,      /* four bytes a pixel */
    VEXACAP_FORMAT_NO_CORRECTIONS = 0x40000 /* skip the pixel corrections */
};

/* Pixel formats of a model's raw frames. */
enum {
    VEXACAP_COLOR_RGGB = 1,
    VEXACAP_COLOR_BGGR = 2,
    VEXACAP_COLOR_GRBG = 3,
    VEXACAP_COLOR_GBRG = 4,
    VEXACAP_COLOR_MONO8 = 5,
    VEXACAP_COLOR_MONO12 = 6 /* 12-bit samples in 16-bit little-endian words */
};

/* Model index that CameraGetID reports for a product id missing from the catalogue. */
#define VEXACAP_MODEL_UNKNOWN 82

/* ---- Library frame ---- */

/* Stores the interface version, 2019 and 1015. Always 0. */
int CameraGetVersion(int* major, int* minor) VEXACAP_NOEXCEPT;

/* Stores the code of the most recent failure (-1 before any). Always 0. */
int CameraGetLastError(int* code) VEXACAP_NOEXCEPT;

/* ---- Register protocol ---- */

/* Stores the firmware version read from the camera when it was opened. No transfer. */
int CameraGetFirmVersion(int index, int* version) VEXACAP_NOEXCEPT;

/* ---- Discovery ---- */

/* Stores the number of attached cameras: 0 when there are none or enumeration fails. Always 0. */
int CameraGetCount(int* count) VEXACAP_NOEXCEPT;

/*
 * Names the index-th attached camera (0-based, not the slot of an open camera). `serial`
 * (16 bytes) receives its 12-character serial number; `name` (36 bytes) its stored name, or its
 * model name, followed by "(index)"; either may be null. Codes: VEXACAP_ERROR_INDEX,
 * VEXACAP_ERROR_NOT_FOUND (no accepted device attached), VEXACAP_ERROR_NO_DEVICE (the bus could
 * not be enumerated: the configuration file is missing, unreadable, not a regular file, larger
 * than 256 KiB or holds an unknown key, or libusb fails); fewer cameras than index + 1 fails
 * without a new code. An EEPROM byte that cannot be read becomes 0 and leaves VEXACAP_ERROR_READ,
 * yet the call succeeds.
 */
int CameraGetName(int index, char* serial, char* name) VEXACAP_NOEXCEPT;

/*
 * Identifies the index-th attached camera: its catalogue row (VEXACAP_MODEL_UNKNOWN when its
 * product id is not in the catalogue) and its product id; either pointer may be null.
 * Codes: VEXACAP_ERROR_INDEX, VEXACAP_ERROR_NOT_FOUND (no accepted device attached),
 * VEXACAP_ERROR_NO_DEVICE (the bus could not be enumerated: the configuration file is missing,
 * unreadable, not a regular file, larger than 256 KiB or holds an unknown key, or libusb fails);
 * fewer cameras than index + 1 fails without a new code.
 */
int CameraGetID(int index, int* model_index, int* product_id) VEXACAP_NOEXCEPT;

/* ---- Bring-up and teardown ---- */

/*
 * Opens the index-th attached camera in slot `index` and starts it: the camera's stored settings
 * are restored, resolution 0 is selected and the stream is started. Returns 1 only when the
 * camera could not be opened: VEXACAP_ERROR_SLOT_IN_USE, VEXACAP_ERROR_NOT_FOUND (no accepted
 * device attached, or fewer cameras than index + 1), VEXACAP_ERROR_NOT_SUPPORTED (product id not
 * in the catalogue), VEXACAP_ERROR_NO_DEVICE (the bus could not be enumerated: the configuration
 * file is missing, unreadable, not a regular file, larger than 256 KiB or holds an unknown key,
 * or libusb fails; or the device could not be opened). Failures of the later steps are not
 * reported.
 * Open cameras one after another, never from two threads.
 */
int CameraInit(int index) VEXACAP_NOEXCEPT;

/*
 * Opens the camera for its I/O lines only: no frames, no reader. Codes: VEXACAP_ERROR_SLOT_IN_USE,
 * VEXACAP_ERROR_NOT_FOUND (no accepted device attached, or fewer cameras than index + 1),
 * VEXACAP_ERROR_NOT_SUPPORTED (product id not in the catalogue), VEXACAP_ERROR_NO_DEVICE (the bus
 * could not be enumerated, or the device could not be opened).
 */
int CameraInitIO(int index) VEXACAP_NOEXCEPT;

/*
 * Stops waiting queries and the stream, closes the device and frees everything the camera
 * holds; the slot is empty afterwards. Always 0 (an empty slot leaves VEXACAP_ERROR_NO_CAMERA).
 * Calls on this camera from other threads meanwhile fail with VEXACAP_ERROR_NO_CAMERA or work on
 * the whole camera (see Threads above).
 */
int CameraFree(int index) VEXACAP_NOEXCEPT;

/* Both report whether a camera is open in the slot; nothing is sent to the camera. */
int CameraReset(int index) VEXACAP_NOEXCEPT;
int CameraReconnect(int index) VEXACAP_NOEXCEPT;

/* ---- Frame acquisition ---- */

/* Stores the frame size; width and height are exchanged while the picture is rotated. */
int CameraGetImageSize(int index, int* width, int* height) VEXACAP_NOEXCEPT;

/* Stores the bits per pixel of the raw frames: 8, 12 (12-bit monochrome), or 8 x bytes a pixel. */
int CameraGetImageDepth(int index, int* bits) VEXACAP_NOEXCEPT;

/*
 * Stores the buffer size a query with `format` needs: width x height x (bytes per raw pixel for
 * VEXACAP_FORMAT_RAW, 1 for GREY, 4 with FOUR_BYTES, else 3). VEXACAP_ERROR_IMAGE_SIZE when the
 * size does not fit an int.
 */
int CameraGetImageBufferSize(int index, int* size, int format) VEXACAP_NOEXCEPT;

/*
 * Stores the output size of CameraISP for a frame of width x height. VEXACAP_ERROR_ARGUMENT when
 * `format` has none of RAW, GREY, COLOR, or for a negative or too large size.
 */
int CameraGetISPImageBufferSize(int index, int* size, int width, int height,
                                int format) VEXACAP_NOEXCEPT;

/*
 * Waits for the oldest frame not yet taken and delivers it into `buffer`, whose size `*size`
 * must equal CameraGetImageBufferSize of `format`. VEXACAP_FORMAT_RAW alone copies the raw frame;
 * other formats run the image pipeline. The wait lasts at most the larger of the time-out and
 * the exposure time. Succeeds only when `buffer` holds the whole frame in `format`. Codes:
 * VEXACAP_ERROR_IMAGE_SIZE (no usable size, or the size changed while the frame waited for the
 * pipeline: that frame is dropped and `buffer` not written), VEXACAP_ERROR_ARGUMENT (`format` has
 * none of RAW, GREY, COLOR, has RAW with other bits on a camera of more than one byte a pixel,
 * size differs, or a null pointer; no frame is consumed),
 * VEXACAP_ERROR_TIMEOUT (no frame in time, or the camera is being closed). The camera keeps five
 * frames; when nobody queries, it waits rather than drop any. Frames received before a change of
 * size, and frames the camera sent cut short or over-long, are skipped, not delivered.
 */
int CameraQueryImage(int index, unsigned char* buffer, int* size, int format) VEXACAP_NOEXCEPT;

/*
 * As CameraQueryImage; `slot`, when not null, receives the ring position (0 to 4) of the frame.
 * Codes: VEXACAP_ERROR_IMAGE_SIZE, VEXACAP_ERROR_ARGUMENT, VEXACAP_ERROR_TIMEOUT, in the cases
 * CameraQueryImage names.
 */
int CameraQueryImage2(int index, unsigned char* buffer, int* size, int* slot,
                      int format) VEXACAP_NOEXCEPT;

/*
 * As CameraQueryImage for a buffer of 32-bit words: `*size` counts words, and
 * VEXACAP_FORMAT_FOUR_BYTES is added to `format`. The word count is stored back into `*size`
 * whether or not the query succeeds. Codes: VEXACAP_ERROR_IMAGE_SIZE, VEXACAP_ERROR_ARGUMENT,
 * VEXACAP_ERROR_TIMEOUT, in the cases CameraQueryImage names.
 */
int CameraQueryImageLV(int index, unsigned int* buffer, int* size, int format) VEXACAP_NOEXCEPT;

/*
 * Throws away the frames the camera has buffered and those arriving within about 200 ms (at most
 * five), so that the next query returns a fresh frame. VEXACAP_ERROR_NO_DEVICE without a device.
 */
int CameraClearHostBuffer(int index) VEXACAP_NOEXCEPT;

/* Query time-out in milliseconds, kept within 500 to 50000 (500 after opening). */
int CameraSetTimeout(int index, int ms) VEXACAP_NOEXCEPT;
int CameraGetTimeout(int index, int* ms) VEXACAP_NOEXCEPT;

/* ---- Exposure and frame timing ---- */

/*
 * Exposure in exposure units: one sensor line on most models, 10 microseconds on the models
 * that time the exposure in microseconds themselves, 1 microsecond on a few (see
 * CameraGetExposureUnit). The value is stored also when the camera refuses it.
 * VEXACAP_ERROR_ARGUMENT for e <= 0 (nothing stored); VEXACAP_ERROR_NOT_SUPPORTED on a sensor
 * that is in triggered capture and cannot take it now; VEXACAP_ERROR_READ, VEXACAP_ERROR_WRITE.
 */
int CameraSetExposure(int index, int e) VEXACAP_NOEXCEPT;
int CameraGetExposure(int index, int* e) VEXACAP_NOEXCEPT;
/* Milliseconds per exposure unit (1.0 until the camera's line timing is known). */
int CameraGetExposureUnit(int index, double* ms) VEXACAP_NOEXCEPT;
/* The exposure in milliseconds: exposure x unit. */
int CameraGetExposureTime(int index, double* ms) VEXACAP_NOEXCEPT;
/*
 * Extra blanking lines a frame (below 0 counts as 0). Models whose frame length the camera
 * times take it with the next CameraSetExposure. It is stored also when the camera does not
 * take it. VEXACAP_ERROR_NO_DEVICE without a device; VEXACAP_ERROR_WRITE.
 */
int CameraSetDelay(int index, int lines) VEXACAP_NOEXCEPT;
int CameraGetDelay(int index, int* lines) VEXACAP_NOEXCEPT;
/* High-speed readout. VEXACAP_ERROR_NO_DEVICE; VEXACAP_ERROR_READ when the camera refuses. */
int CameraSetHighspeed(int index, bool on) VEXACAP_NOEXCEPT;
/* Stores false and fails on failure. */
int CameraGetHighspeed(int index, bool* on) VEXACAP_NOEXCEPT;
/*
 * Frame-rate limit: with `enable`, no more than `fps` frames a second (stored also when the
 * camera does not take it). VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ, VEXACAP_ERROR_WRITE,
 * VEXACAP_ERROR_NOT_SUPPORTED for firmware without ISP registers.
 */
int CameraSetFrameRate(int index, bool enable, double fps) VEXACAP_NOEXCEPT;
int CameraGetFrameRate(int index, bool* enable, double* fps) VEXACAP_NOEXCEPT;

/* ---- Automatic exposure and gain ---- */

/*
 * Automatic exposure and automatic gain: every fourth converted frame moves exposure and gain
 * toward the target mean level. A camera that runs its own exposure loop is switched with it.
 * The switch is stored even when the camera does not take it; the setter then fails with
 * VEXACAP_ERROR_READ or VEXACAP_ERROR_WRITE. The getters store false and fail on failure.
 */
int CameraSetAEC(int index, bool on) VEXACAP_NOEXCEPT;
int CameraGetAEC(int index, bool* on) VEXACAP_NOEXCEPT;
int CameraSetAGC(int index, bool on) VEXACAP_NOEXCEPT;
int CameraGetAGC(int index, bool* on) VEXACAP_NOEXCEPT;
/*
 * Target mean level above the black level, 0 to 255 (70 after opening); VEXACAP_ERROR_ARGUMENT.
 * Stored even when the camera's own loop does not take it (VEXACAP_ERROR_WRITE).
 */
int CameraSetAETarget(int index, int target) VEXACAP_NOEXCEPT;
int CameraGetAETarget(int index, int* target) VEXACAP_NOEXCEPT;
/* The mean level of the last converted frame above the black level. */
int CameraGetAvg(int index, int* mean) VEXACAP_NOEXCEPT;
/*
 * Anti-flicker: 1 for 50 Hz mains, 2 for 60 Hz, any other value off. The automatic exposure
 * then keeps to whole half periods of the mains. CameraGetAntiFlicker fails (output untouched)
 * while anti-flicker is off.
 */
int CameraSetAntiFlicker(int index, int type) VEXACAP_NOEXCEPT;
int CameraGetAntiFlicker(int index, int* type) VEXACAP_NOEXCEPT;

/* ---- Sensor gain ---- */

/*
 * Gain 1 to 255 (16 after opening), mapped to the sensor's gain stages; VEXACAP_ERROR_ARGUMENT
 * outside (nothing stored). The value is stored also when the camera does not answer
 * (VEXACAP_ERROR_READ, VEXACAP_ERROR_WRITE, or VEXACAP_ERROR_NO_DEVICE on a virtual camera).
 */
int CameraSetGain(int index, int gain) VEXACAP_NOEXCEPT;
int CameraGetGain(int index, int* gain) VEXACAP_NOEXCEPT;
/*
 * The sensor's extra gain stage, 0 to 255 (0 after opening; what a step means depends on the
 * sensor); VEXACAP_ERROR_ARGUMENT outside. Stored also when the camera does not take it
 * (VEXACAP_ERROR_READ, VEXACAP_ERROR_WRITE, VEXACAP_ERROR_NO_DEVICE).
 */
int CameraSetAdvancedGain(int index, int setting) VEXACAP_NOEXCEPT;
int CameraGetAdvancedGain(int index, int* setting) VEXACAP_NOEXCEPT;

/* ---- Resolution, readout mode, region of interest ---- */

/* The number of resolutions the camera offers. VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ. */
int CameraGetResolutionCount(int index, int* count) VEXACAP_NOEXCEPT;
/*
 * The full sensor size as the camera reports it; never exchanged for a rotated view.
 * VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ (no answer, or a size larger than the sensor).
 */
int CameraGetResolutionMax(int index, int* width, int* height) VEXACAP_NOEXCEPT;
/*
 * Resolution `number` of the camera's list; width and height exchanged while rotated.
 * VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ (no answer, or a size larger than the sensor or a
 * pixel the frame buffers cannot hold).
 */
int CameraGetResolution(int index, int number, int* width, int* height) VEXACAP_NOEXCEPT;
/*
 * Selects resolution `number` and reports its size like CameraGetResolution (`width` and
 * `height` may be null); the frames have that
 * size from then on, and the exposure is applied again for the new line time. A region of
 * interest ends. VEXACAP_ERROR_NO_DEVICE; VEXACAP_ERROR_READ when the camera does not answer or
 * reports a size larger than its sensor or a pixel the frame buffers cannot hold (nothing changes);
 * VEXACAP_ERROR_WRITE when it does not take the frame delay or the exposure for the new size (the
 * size has changed).
 */
int CameraSetResolution(int index, int number, int* width, int* height) VEXACAP_NOEXCEPT;
/*
 * Readout mode: 0 cropping, 1 skipping (after opening), 2 binning. The mode is stored even when
 * sending it fails (VEXACAP_ERROR_READ); VEXACAP_ERROR_NO_DEVICE.
 */
int CameraSetResolutionMode(int index, int mode) VEXACAP_NOEXCEPT;
int CameraGetResolutionMode(int index, int* mode) VEXACAP_NOEXCEPT;
/*
 * Region of interest in the coordinates of the picture as shown (after mirroring and rotation);
 * the camera reads the sensor window whose picture is exactly that rectangle, and the exposure is
 * applied again. x, y, width and height must be even, the window aligned as the sensor family
 * needs (multiples of 8, 16 or 32 for some; in a turned view the sensor's columns run along the
 * view's y and height), and the region must lie in the view: else VEXACAP_ERROR_ARGUMENT.
 * VEXACAP_ERROR_WRITE when the region cannot be sent, VEXACAP_ERROR_READ when the camera refuses
 * it; the size is unchanged on these failures. VEXACAP_ERROR_WRITE too when the camera does not
 * take the frame delay or the exposure for the new size (the region holds). CameraSetResolution
 * ends the region.
 */
int CameraSetROI(int index, int x, int y, int width, int height) VEXACAP_NOEXCEPT;
/*
 * Line-scan settings: lines per frame (2 after opening) and the line trigger (on only for 1).
 * Stored for every camera; sent only to line-scan cameras, which need the device
 * (VEXACAP_ERROR_NO_DEVICE) and leave VEXACAP_ERROR_READ when sending fails (the value stays
 * stored).
 */
int CameraSetLineHeight(int index, int lines) VEXACAP_NOEXCEPT;
int CameraGetLineHeight(int index, int* lines) VEXACAP_NOEXCEPT;
int CameraSetLineTrigger(int index, int on) VEXACAP_NOEXCEPT;
int CameraGetLineTrigger(int index, int* on) VEXACAP_NOEXCEPT;

/* ---- Trigger, strobe and GPIO ---- */

/* The state of the eight GPIO lines, 0 to 255. VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ. */
int CameraGetGPIO(int index, int* value) VEXACAP_NOEXCEPT;
/*
 * Sets the lines of `mask` to the levels of `value`. VEXACAP_ERROR_ARGUMENT when `mask` holds
 * line 7 (0x80) while it is the enabled strobe output of a camera with the trigger/strobe block;
 * VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ.
 */
int CameraSetGPIO(int index, int mask, int value) VEXACAP_NOEXCEPT;
/*
 * Strobe output on (after opening) or off. Fails when the camera does not take it
 * (VEXACAP_ERROR_READ, VEXACAP_ERROR_WRITE; state unchanged). CameraGetStrobe stores the state and
 * fails, without a code, when the camera has no strobe output.
 */
int CameraEnableStrobe(int index, int enable) VEXACAP_NOEXCEPT;
int CameraGetStrobe(int index, bool* enabled) VEXACAP_NOEXCEPT;
/*
 * Trigger input polarity (1 after opening), stored also when the camera does not take it
 * (VEXACAP_ERROR_WRITE, VEXACAP_ERROR_NO_DEVICE on a virtual camera).
 */
int CameraSetTriggerPolarity(int index, int polarity) VEXACAP_NOEXCEPT;
int CameraGetTriggerPolarity(int index, bool* polarity) VEXACAP_NOEXCEPT;
/*
 * Strobe output polarity (1 after opening). The setter fails when the camera does not take it
 * (VEXACAP_ERROR_READ, VEXACAP_ERROR_WRITE; the polarity is unchanged); the getter stores the
 * polarity and fails, without a code, when the camera has none.
 */
int CameraSetStrobePolarity(int index, int polarity) VEXACAP_NOEXCEPT;
int CameraGetStrobePolarity(int index, bool* polarity) VEXACAP_NOEXCEPT;
/*
 * Timing of the trigger/strobe block, 0 or more (VEXACAP_ERROR_ARGUMENT below): the camera takes
 * a tenth of the trigger delay, strobe delay and strobe duration, and the debouncer time as given.
 * The setters store the value on every camera, and fail when a camera with the block does not
 * take it (VEXACAP_ERROR_WRITE); the getters fail with VEXACAP_ERROR_NOT_SUPPORTED on a camera
 * without the block.
 */
int CameraSetTriggerDelay(int index, int delay) VEXACAP_NOEXCEPT;
int CameraGetTriggerDelay(int index, int* delay) VEXACAP_NOEXCEPT;
int CameraSetStrobeDelay(int index, int delay) VEXACAP_NOEXCEPT;
int CameraGetStrobeDelay(int index, int* delay) VEXACAP_NOEXCEPT;
int CameraSetStrobeDuration(int index, int duration) VEXACAP_NOEXCEPT;
int CameraGetStrobeDuration(int index, int* duration) VEXACAP_NOEXCEPT;
int CameraSetDebouncerTime(int index, int time) VEXACAP_NOEXCEPT;
int CameraGetDebouncerTime(int index, int* time) VEXACAP_NOEXCEPT;
/*
 * Snap mode: 2 triggered capture (frames only after a trigger), any other value continuous
 * (1 after opening). Frames of the former mode still waiting are discarded.
 * VEXACAP_ERROR_NOT_SUPPORTED for a sensor without trigger modes or a failed sensor register
 * access of the sensors that report it so; otherwise VEXACAP_ERROR_READ or VEXACAP_ERROR_WRITE
 * for any step of the switch the camera did not take (the mode is unchanged);
 * VEXACAP_ERROR_NO_DEVICE.
 */
int CameraSetSnapMode(int index, int mode) VEXACAP_NOEXCEPT;
int CameraGetSnapMode(int index, int* mode) VEXACAP_NOEXCEPT;
/*
 * Frames per trigger, 1 to 65535; 0 (also in the low 16 bits) means 1. VEXACAP_ERROR_READ or
 * VEXACAP_ERROR_WRITE when the camera does not take it (it stays stored); VEXACAP_ERROR_NO_DEVICE.
 */
int CameraSetSnapNum(int index, int count) VEXACAP_NOEXCEPT;
int CameraGetSnapNum(int index, int* count) VEXACAP_NOEXCEPT;
/*
 * Software trigger in snap mode 2: discards the frames waiting, so that the next frames delivered
 * are the snap count of this trigger. VEXACAP_ERROR_ARGUMENT in any other mode,
 * VEXACAP_ERROR_NOT_SUPPORTED on a sensor without software trigger, VEXACAP_ERROR_NO_DEVICE,
 * VEXACAP_ERROR_READ.
 */
int CameraTriggerShot(int index) VEXACAP_NOEXCEPT;
/*
 * Global-reset shutter (on after opening). VEXACAP_ERROR_ARGUMENT in snap mode 2. Switching it on
 * discards the frames waiting. A camera without it succeeds and changes nothing, and its
 * CameraGetGlobalReset fails with VEXACAP_ERROR_NOT_SUPPORTED, storing false.
 */
int CameraSetGlobalReset(int index, int enable) VEXACAP_NOEXCEPT;
int CameraGetGlobalReset(int index, bool* enabled) VEXACAP_NOEXCEPT;

/* ---- Parameter groups and identity data ---- */

/*
 * Stores the camera's current settings as parameter group `group` (0 or 1; any other value means
 * 0) in the camera, with its colour matrix and, where the camera keeps them, the fixed-pattern
 * tables and the 12-bit table. Takes about 0.4 s (one EEPROM byte each 5 ms). Codes:
 * VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_WRITE (the group may then be partly written).
 */
int CameraSaveParameter(int index, int group) VEXACAP_NOEXCEPT;
/*
 * Loads parameter group `group` (0 or 1; any other value means 0) and applies every setting; the
 * camera loads group 0 when it is opened. An erased group loads as usable settings; a value a
 * setter refuses leaves that setting as it was. Codes: VEXACAP_ERROR_NO_DEVICE,
 * VEXACAP_ERROR_READ (the settings that could be read are still applied), and those of the
 * setters (VEXACAP_ERROR_ARGUMENT, VEXACAP_ERROR_NOT_SUPPORTED, VEXACAP_ERROR_WRITE).
 */
int CameraLoadParameter(int index, int group) VEXACAP_NOEXCEPT;
/*
 * Copies the camera's 12-character serial number: 12 characters, and a terminating zero when
 * `size` exceeds 12. Fails without a new code for a null buffer or a size below 12. No transfer.
 */
int CameraReadSerialNumber(int index, char* buffer, int size) VEXACAP_NOEXCEPT;
/*
 * The application's 63 bytes in the camera: `count` bytes (0 to 63) from or to its beginning,
 * one byte at a time, no terminator. Codes: VEXACAP_ERROR_ARGUMENT for a count outside 0 to 63
 * or a null buffer (nothing moved), VEXACAP_ERROR_NO_DEVICE, VEXACAP_ERROR_READ or
 * VEXACAP_ERROR_WRITE (the bytes before the failed one are moved).
 */
int CameraReadUserData(int index, char* buffer, int count) VEXACAP_NOEXCEPT;
int CameraWriteUserData(int index, char* buffer, int count) VEXACAP_NOEXCEPT;

/* ---- Virtual camera ---- */

/* The description of a virtual camera; fields that their setter refuses keep the default. */
typedef struct ISPParam {
    double ccm[9];                          /* colour matrix used with enhancement on, row by row */
    double gamma;                           /* 0.3 to 2.0 (3.0 on aarch64) */
    double saturation;                      /* 0 to 2 */
    double contrast;                        /* 0.3 to 2 */
    double wb_gain_r, wb_gain_g, wb_gain_b; /* 0 to 3 each */
    int black_level;                        /* 0 to 255 */
    bool rotate;                            /* quarter turn clockwise */
    bool mirror_x;
    bool mirror_y;
    bool enhancement;
    bool fpn;     /* fixed-pattern correction on */
    bool denoise; /* noise reduction on */
} ISPParam;

/*
 * Creates a virtual camera in slot `index`: the image pipeline of the model with `product_id`
 * (the first catalogue model when no model has it) without a device, at the model's full
 * sensor size. `param` may be null: identity matrix, gamma, saturation, contrast and gains 1.0,
 * black level 5, every switch off. Codes: VEXACAP_ERROR_SLOT_IN_USE, VEXACAP_ERROR_NO_DEVICE
 * (out of memory). Operations that need a device fail on it with VEXACAP_ERROR_NO_DEVICE.
 */
int CameraInitVirtual(int index, int product_id, ISPParam* param) VEXACAP_NOEXCEPT;

/* ---- Image pipeline ---- */

/*
 * Runs the image pipeline on a raw frame the caller supplies: `source` holds width x height
 * samples (16-bit little-endian for VEXACAP_COLOR_MONO12) and is corrected in place;
 * `destination` holds CameraGetISPImageBufferSize bytes for `format`. VEXACAP_ERROR_ARGUMENT
 * when width x height is not the camera's current frame size, or `format` has none of RAW, GREY,
 * COLOR (nothing written, the frame not counted). A grey image fails also when the automatic
 * exposure cannot write the camera; the image is written then.
 */
int CameraISP(int index, unsigned char* source, unsigned char* destination, int width, int height,
              int format) VEXACAP_NOEXCEPT;

/* Mirror switches of the delivered picture (off after opening). Getters store false on failure. */
int CameraSetMirrorX(int index, bool on) VEXACAP_NOEXCEPT;
int CameraSetMirrorY(int index, bool on) VEXACAP_NOEXCEPT;
int CameraGetMirrorX(int index, bool* on) VEXACAP_NOEXCEPT;
int CameraGetMirrorY(int index, bool* on) VEXACAP_NOEXCEPT;
/*
 * Turns the picture relative to its current state: 90 or 360 reverses the quarter turn, 180 or
 * 270 reverses both mirrors and the quarter turn; any other angle changes nothing (0).
 */
int CameraSetRotate(int index, int angle) VEXACAP_NOEXCEPT;

/* Stored interpolation mode (0 after opening); every mode interpolates bilinearly. */
int CameraSetInterpolation(int index, int mode) VEXACAP_NOEXCEPT;
int CameraGetInterpolation(int index, int* mode) VEXACAP_NOEXCEPT;

/* ---- White balance ---- */

/* Gains of red, green and blue, 0 to 3 each (1.0 after opening); VEXACAP_ERROR_ARGUMENT. */
int CameraSetWBGain(int index, double red, double green, double blue) VEXACAP_NOEXCEPT;
int CameraGetWBGain(int index, double* red, double* green, double* blue) VEXACAP_NOEXCEPT;
/* Measures the gains once over the centre of the next colour frame (green stays 1.0). */
int CameraOnePushWB(int index) VEXACAP_NOEXCEPT;
/*
 * Automatic white balance: on measures near-grey points of the next colour frame and again
 * whenever the scene brightness moves. Off keeps the gains. The getter stores false on failure.
 */
int CameraSetAWB(int index, bool on) VEXACAP_NOEXCEPT;
int CameraGetAWB(int index, bool* on) VEXACAP_NOEXCEPT;

/* ---- Tone curves and colour ---- */

/* Gamma 0.3 to 2.0 (3.0 on aarch64), 1.0 after opening; VEXACAP_ERROR_ARGUMENT outside. */
int CameraSetGamma(int index, double gamma) VEXACAP_NOEXCEPT;
int CameraGetGamma(int index, double* gamma) VEXACAP_NOEXCEPT;
/* Contrast 0.3 to 2.0, 1.0 after opening; VEXACAP_ERROR_ARGUMENT outside. */
int CameraSetContrast(int index, double contrast) VEXACAP_NOEXCEPT;
int CameraGetContrast(int index, double* contrast) VEXACAP_NOEXCEPT;
/* Saturation 0 (grey) to 2.0, 1.0 after opening; VEXACAP_ERROR_ARGUMENT outside. */
int CameraSetSaturation(int index, double saturation) VEXACAP_NOEXCEPT;
int CameraGetSaturation(int index, double* saturation) VEXACAP_NOEXCEPT;
/* Input level shown as black, 0 to 255 (0 after opening); VEXACAP_ERROR_ARGUMENT outside. */
int CameraSetBlackLevel(int index, int level) VEXACAP_NOEXCEPT;
int CameraGetBlackLevel(int index, int* level) VEXACAP_NOEXCEPT;
/*
 * The table from 12-bit samples to 8 bits (VEXACAP_COLOR_MONO12 only; stored for the others):
 * the set copies min(length, 4096) entries. The get copies min(*length, 4096) entries, or with
 * a null table stores the table's size (4096 for 12-bit models, else 256). VEXACAP_ERROR_ARGUMENT
 * for a null table with a positive length, or a table without a length.
 */
int CameraSetLUT(int index, unsigned char* table, int length) VEXACAP_NOEXCEPT;
int CameraGetLUT(int index, unsigned char* table, int* length) VEXACAP_NOEXCEPT;

/* ---- Enhancement, noise reduction, fixed-pattern correction ---- */

/* Enhancement: the camera's colour matrix instead of the identity (off after opening). */
int CameraSetEnhancement(int index, bool on) VEXACAP_NOEXCEPT;
/* Stores false on failure. */
int CameraGetEnhancement(int index, bool* on) VEXACAP_NOEXCEPT;
/* Noise reduction of bright spikes (on after opening); the getter leaves *on on failure. */
int CameraSetDenoise(int index, bool on) VEXACAP_NOEXCEPT;
int CameraGetDenoise(int index, bool* on) VEXACAP_NOEXCEPT;
/* Fixed-pattern correction (on after opening); the getter leaves *on on failure. */
int CameraSetFPN(int index, bool on) VEXACAP_NOEXCEPT;
int CameraGetFPN(int index, bool* on) VEXACAP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXACAP_H */
