// The pending result code that file and console operations leave, and
// that check_io looks at, and every value it takes: the one home of the
// run-time error codes, each also the exit status of the run it ends.
#pragma once

#include <cstdint>

// File results are the run-time error codes: 0 for success.
using IoCode = uint16_t;

// Guards the run never meets: the file was never bound, is not open, or
// is not open for writing.
inline constexpr IoCode code_file_not_bound = 102;
inline constexpr IoCode code_file_not_open = 103;
inline constexpr IoCode code_file_not_open_for_writing = 105;
// A write request that took fewer bytes than given: the disk is full.
inline constexpr IoCode code_disk_write_error = 101;
// What the host's file operations report, as the codes of the platform the
// form was drawn for.
inline constexpr IoCode code_path_not_found = 3;
inline constexpr IoCode code_too_many_open_files = 4;
inline constexpr IoCode code_access_denied = 5;
inline constexpr IoCode code_disk_write_protected = 150;
inline constexpr IoCode code_unknown_unit = 151;
inline constexpr IoCode code_drive_not_ready = 152;
inline constexpr IoCode code_write_fault = 160;
inline constexpr IoCode code_general_failure = 162;

struct IoState {
    IoCode pending_io_code;  // 0 while nothing has failed; never cleared
};
