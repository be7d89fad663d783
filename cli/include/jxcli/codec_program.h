#pragma once

#include <string>
#include <vector>

#include "jxcli/codec_args.h"

namespace jxcli {

// jxenc and jxdec: reads the command line, obtains the key, and encrypts every file named
// into NAME.jxd (decrypts every NAME.jxd named back into NAME), one after another; with
// "--stdout", the one file named, or standard input, goes to standard output, and every
// message, prompt and progress line goes to standard error or the terminal. Gives the exit
// status.
int run_codec_program(Codec codec, const std::vector<std::string>& arguments);

// The whole of jxenc's or jxdec's main: the process made ready (no core dumps, no end by the
// file size limit, the clean-up on signals, line-buffered output), then run_codec_program.
int codec_main(Codec codec, int argc, char** argv);

}  // namespace jxcli
