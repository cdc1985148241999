// Lists the USB devices libusb sees, one "vvvv:pppp bus address speed" line each, in libusb's
// order: the command the launcher tests run under vexasim-run. With "--ask REQUEST" it also sends
// that vendor IN request (value 0, index 0, 2 bytes) to every device it can open, and appends
// " ok" or " stall" to the line.
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int request = -1;
    if (argc == 3 && std::strcmp(argv[1], "--ask") == 0)
        request = int(std::strtol(argv[2], nullptr, 0));
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return 1;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        std::printf("%04x:%04x %d %d %d", d.idVendor, d.idProduct, libusb_get_bus_number(list[i]),
                    libusb_get_device_address(list[i]), libusb_get_device_speed(list[i]));
        libusb_device_handle* h = nullptr;
        if (request >= 0 && libusb_open(list[i], &h) == 0) {
            unsigned char reply[2];
            const int r = libusb_control_transfer(h, 0xC0, uint8_t(request), 0, 0, reply, 2, 1000);
            std::printf(r >= 0 ? " ok" : " stall");
            libusb_close(h);
        }
        std::printf("\n");
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return count < 0 ? 1 : 0;
}
