/* The transport's public header alone, as a C99 program sees it: no C++ and no libusb header. */
#include "vexausb.h"

int vexausb_public_header_check(void);
int vexausb_public_header_check(void) {
    unsigned char reset = 1;
    struct libusb_device_handle* handle = vexausb_open() > 0 ? vexausb_gethandle(0) : 0;
    int result = vexausb_control_transfer(handle, 0x40, 0xA0, 0xE600, 0, &reset, 1, 1000);
    if (result == 1) result = vexausb_download_fx2(handle, "firmware.hex", 0xA0);
    vexausb_close(handle);
    return result;
}
