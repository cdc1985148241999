// vexacap serial / user-data: the serial number and the 63 bytes of user data a camera keeps in
// its EEPROM, read and written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "command.h"
#include "core/setup/persistence.h"

namespace {

// Bytes as text: printable characters as they are, others as \xNN.
std::string readable(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            text += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, c == '\\' ? "\\\\" : "\\x%02X", c);
            text += escape;
        }
    }
    return text;
}

// ---- serial ----

int run_serial(const std::vector<std::string>& args);
const Command serial_command{"serial", "INDEX [--write TEXT]",
                             "show or change the serial number stored in a camera", run_serial};
Registration serial_registration(serial_command);

bool read_serial(int index, std::string& serial) {
    char buffer[SERIAL_LENGTH + 1] = {};
    if (!read_serialnumber(index, buffer, sizeof buffer)) return false;
    serial.assign(buffer, SERIAL_LENGTH);
    return true;
}

int run_serial(const std::vector<std::string>& args) {
    if (wants_help(serial_command, args)) {
        std::printf(
            "A serial number is %d visible ASCII characters (no spaces). The camera is\n"
            "found by it; the new number shows from the next enumeration on.\n"
            "Examples:\n"
            "  vexacap serial 0\n",
            SERIAL_LENGTH);
        return 0;
    }
    int index = 0;
    if (args.empty() || !parse_index(args[0], index))
        return fail_usage(serial_command, "needs one camera index from 0 to 255");
    const bool write = args.size() == 3 && args[1] == "--write";
    if (args.size() != 1 && !write)
        return fail_usage(serial_command, "takes INDEX alone, or INDEX --write TEXT");
    if (write) {
        const std::string& text = args[2];
        bool visible = true;
        for (unsigned char c : text) visible = visible && c > 0x20 && c < 0x7F;
        if (text.size() != size_t(SERIAL_LENGTH) || !visible)
            return fail_usage(serial_command,
                              "'" + readable(text) + "' is no serial number: give exactly " +
                                  std::to_string(SERIAL_LENGTH) +
                                  " visible ASCII characters (letters, digits, punctuation; "
                                  "no spaces)");
    }

    OpenCamera camera(index, OpenCamera::io_only);
    if (!camera.is_open()) return fail_open(index);
    std::string before;
    if (!read_serial(index, before))
        return fail_camera("cannot read the serial number of camera " + args[0]);
    if (!write) {
        std::printf("%s\n", readable(before).c_str());
        return 0;
    }
    std::string text = args[2];
    if (!writer_serialnumber(index, &text[0], SERIAL_LENGTH))
        return fail_camera("writing the serial number failed; it may be partly written");
    std::string after;
    if (!read_serial(index, after))
        return fail_camera("the serial number was written but cannot be read back");
    if (after != text)
        return std::fprintf(stderr, "vexacap: camera %d kept '%s' instead of '%s'\n", index,
                            readable(after).c_str(), text.c_str()),
               1;
    std::printf("serial number of camera %d: %s (was %s)\n", index, after.c_str(),
                readable(before).c_str());
    return 0;
}

// ---- user data ----

int run_user_data(const std::vector<std::string>& args);
const Command user_data_command{"user-data", "INDEX [--hex | --write TEXT | --file FILE]",
                                "show or change the user data stored in a camera", run_user_data};
Registration user_data_registration(user_data_command);

bool fetch_user_data(int index, std::string& data) {
    data.assign(size_t(USER_DATA_MAX), '\0');
    return CameraReadUserData(index, &data[0], USER_DATA_MAX) == 0;
}

// The text the user data holds: up to its terminating 0 byte; an erased EEPROM (0xFF) ends it too.
std::string user_text(const std::string& data) {
    std::string text = data.substr(0, data.find('\0'));
    const size_t last = text.find_last_not_of('\xFF');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

int run_user_data(const std::vector<std::string>& args) {
    if (wants_help(user_data_command, args)) {
        std::printf(
            "The camera keeps %d bytes of user data.\n"
            "  (nothing)    show them as text: up to the first 0 byte, erased bytes left\n"
            "               out, other bytes that are not printable as \\xNN\n"
            "  --hex        show all %d bytes in hexadecimal\n"
            "  --write TEXT store TEXT (at most %d bytes) and a 0 byte that ends it\n"
            "  --file FILE  store the bytes of FILE (1 to %d) as they are\n"
            "Examples:\n"
            "  vexacap user-data 0 --write 'left camera, line 3'\n"
            "  vexacap user-data 0\n"
            "  vexacap user-data 0 --hex\n",
            USER_DATA_MAX, USER_DATA_MAX, USER_DATA_MAX - 1, USER_DATA_MAX);
        return 0;
    }
    int index = 0;
    if (args.empty() || !parse_index(args[0], index))
        return fail_usage(user_data_command, "needs one camera index from 0 to 255");
    const bool hex = args.size() == 2 && args[1] == "--hex";
    const bool write = args.size() == 3 && (args[1] == "--write" || args[1] == "--file");
    if (args.size() != 1 && !hex && !write)
        return fail_usage(user_data_command,
                          "takes INDEX alone, or INDEX with --hex, --write TEXT or --file FILE");
    std::string bytes;
    if (write && args[1] == "--write") {
        bytes = args[2] + '\0';
        if (bytes.size() > size_t(USER_DATA_MAX))
            return fail_usage(user_data_command, "the text has " + std::to_string(args[2].size()) +
                                                     " bytes; the camera keeps at most " +
                                                     std::to_string(USER_DATA_MAX - 1) +
                                                     " and the 0 byte that ends them");
    } else if (write) {
        std::ifstream in(args[2], std::ios::binary);
        if (!in)
            return fail_usage(user_data_command,
                              "cannot read " + args[2] + ": " + std::strerror(errno));
        // One byte more than fits is enough to know that a file is too long.
        std::vector<char> buffer(size_t(USER_DATA_MAX) + 1);
        in.read(buffer.data(), std::streamsize(buffer.size()));
        if (in.bad())  // a folder, say: opened, but nothing can be read from it
            return fail_usage(user_data_command,
                              "cannot read " + args[2] + ": " + std::strerror(errno));
        bytes.assign(buffer.data(), size_t(in.gcount()));
        if (bytes.empty() || bytes.size() > size_t(USER_DATA_MAX))
            return fail_usage(user_data_command,
                              args[2] + (bytes.empty() ? " is empty" : " is too long") +
                                  ": the camera keeps 1 to " + std::to_string(USER_DATA_MAX) +
                                  " bytes of user data");
    }

    OpenCamera camera(index, OpenCamera::io_only);
    if (!camera.is_open()) return fail_open(index);
    if (write) {
        if (CameraWriteUserData(index, &bytes[0], int(bytes.size())) != 0)
            return fail_camera("writing the user data failed; it may be partly written");
    }
    std::string data;
    if (!fetch_user_data(index, data))
        return fail_camera("cannot read the user data of camera " + args[0]);
    if (write) {
        if (data.compare(0, bytes.size(), bytes) != 0)
            return std::fprintf(stderr, "vexacap: camera %d kept other bytes than those written\n",
                                index),
                   1;
        std::printf("%zu bytes written to the user data of camera %d\n", bytes.size(), index);
    } else if (hex) {
        for (size_t i = 0; i < data.size(); ++i)
            std::printf("%02X%c", unsigned(uint8_t(data[i])),
                        i % 16 == 15 || i + 1 == data.size() ? '\n' : ' ');
    } else {
        std::printf("%s\n", readable(user_text(data)).c_str());
    }
    return 0;
}

}  // namespace
