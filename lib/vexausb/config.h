// The configuration file: reading it safely, and the parser of its accepted devices and of the
// LogFile/PIDFile keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vexausb/vexausb.h"

// What a configuration file sets.
struct ConfigValues {
    VpdEntry* entries;  // room for `capacity` entries
    int capacity;
    int count;      // entries filled; the caller sets it to 0 before reading
    char* logfile;  // LogFile value, room for `value_size` bytes
    char* pidfile;  // PIDFile value, likewise
    int value_size;
};

// A configuration file larger than this is refused: a real one holds at most 99 short entries.
constexpr size_t CONFIG_MAX_BYTES = 256 * 1024;

enum class ConfigResult {
    ok,
    cannot_open,  // missing, or no permission to read it
    not_regular,  // a directory, FIFO, device or socket
    too_large,    // more than CONFIG_MAX_BYTES
    read_error,
    unknown_key,
};

// Parses the text of a configuration file, line by line; a line ends at '\n' (a '\r' before it,
// or anywhere in it, ends it too) and may be of any length.
//
// Outside a device block, a line is skipped when it is empty, starts with '#' or holds only
// blanks and tabs; otherwise its first token (ended by blank, '=', tab or line end) is a key and
// the next (ended by blank, tab or line end) its value: "LogFile", "PIDFile", or "<VPD>", which
// opens a device block. A key without a value stores the empty text; a longer value than the
// room for it is cut.
// Inside a block, each line that is not skipped the same way is "</VPD>" (the block ends) or an
// entry "vendor product name": both ids hexadecimal with or without 0x, the name cut to 29
// characters; an entry without a name keeps an empty one, a line of one token is ignored. Once
// `capacity` entries are filled, the rest of the file is ignored. End of file ends a block.
// A NUL byte is a character like any other, so it never hides the rest of a line.
//
// An unknown key prints "Error in config file <path>: <line> \n" on stderr, with bytes that are
// not printable shown as \xHH and a very long line cut, and returns false; the entries read up to
// then stay in `values`.
[[nodiscard]] bool read_config(std::string_view text, const char* path, ConfigValues& values);

// Reads and parses the configuration file at `path`. Only a regular file of at most
// CONFIG_MAX_BYTES is read; the open never blocks (a FIFO without a writer is refused, not
// waited for). Every failure but an unknown key and a missing file (which the transport
// reports) prints one line on stderr naming the file and the reason:
// "Cannot read config file <path>: <reason>\n".
ConfigResult load_config_file(const char* path, ConfigValues& values);

// `text` with every byte that is not printable ASCII (and the backslash) written as \xHH.
std::string escaped(std::string_view text);
