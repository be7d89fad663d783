#pragma once

namespace jxcli {

// Makes a write past the file size limit (ulimit -f) fail with "File too large" instead of
// ending the process with SIGXFSZ: the failure is reported for its file like any other, and in
// a run of many files the others go on and every line is printed. Called early in each
// program that writes files.
void fail_writes_past_file_size_limit();

}  // namespace jxcli
