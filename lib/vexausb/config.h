// The configuration file parser: accepted devices and the LogFile/PIDFile keys.
#pragma once

#include <cstdio>

#include "vexausb.h"

// What a configuration file sets.
struct ConfigValues {
    VpdEntry* entries;  // room for `capacity` entries
    int capacity;
    int count;      // entries filled; the caller sets it to 0 before reading
    char* logfile;  // LogFile value, room for `value_size` bytes
    char* pidfile;  // PIDFile value, likewise
    int value_size;
};

// Reads a configuration file from `file`, line by line in pieces of at most 119 characters.
//
// Outside a device block, a line is skipped when it is empty, starts with '#' or holds only
// blanks and tabs; otherwise its first token (ended by blank, '=', tab or line end) is a key and
// the next (ended by blank, tab or line end) its value: "LogFile", "PIDFile", or "<VPD>", which
// opens a device block. A key without a value stores the empty text.
// Inside a block, each line that is not skipped the same way is "</VPD>" (the block ends) or an
// entry "vendor product name": both ids hexadecimal with or without 0x, the name cut to 29
// characters; an entry without a name keeps an empty one, a line of one token is ignored. Once
// `capacity` entries are filled, the rest of the file is ignored. End of file ends a block.
//
// An unknown key prints "Error in config file <path>: <line> \n" on stdout and returns false; the
// entries read up to then stay in `values`.
bool read_config(std::FILE* file, const char* path, ConfigValues& values);
