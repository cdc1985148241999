// The text of each code the library leaves in last_error.
#include "vexacap_error.h"

// Searches a small static table for the code and returns a pointer to its text, a string literal
// that stays valid for the whole run and must not be freed or changed.
extern "C" const char* vexacap_error_text(int code) noexcept {
    static const struct {
        int code;
        const char* text;
    } TEXTS[] = {
        {VEXACAP_ERROR_NONE_YET, "no reason given"},
        {VEXACAP_ERROR_INDEX, "camera index outside 0 to 255"},
        {VEXACAP_ERROR_ARGUMENT, "value not accepted"},
        {VEXACAP_ERROR_NO_CAMERA, "the camera is not open"},
        {VEXACAP_ERROR_NO_DEVICE, "no such camera attached, or it cannot be reached"},
        {VEXACAP_ERROR_NOT_FOUND, "no accepted camera is attached"},
        {VEXACAP_ERROR_SLOT_IN_USE, "the camera is already open"},
        {VEXACAP_ERROR_NOT_SUPPORTED, "not available on this camera (model or firmware)"},
        {VEXACAP_ERROR_READ, "a control read from the camera failed"},
        {VEXACAP_ERROR_WRITE, "a control write to the camera failed"},
        {VEXACAP_ERROR_IMAGE_SIZE, "the image size is not known"},
        {VEXACAP_ERROR_TIMEOUT, "no frame within the time-out, or streaming stopped"},
    };
    for (const auto& t : TEXTS)
        if (t.code == code) return t.text;
    // A code without a row in the table ends here, so a caller gets a printable text for it too,
    // not null.
    return "unknown reason";
}
