// Lists the USB devices libusb sees, one "VVVV:PPPP bus address speed" line each, in libusb's
// order: the command the launcher tests run under vexasim-run.
#include <libusb.h>

#include <cstdio>

int main()
{
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return 1;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        std::printf("%04x:%04x %d %d %d\n", d.idVendor, d.idProduct, libusb_get_bus_number(list[i]),
                    libusb_get_device_address(list[i]), libusb_get_device_speed(list[i]));
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return count < 0 ? 1 : 0;
}
