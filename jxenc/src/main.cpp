// jxenc: encrypts every file named on the command line into NAME.jxd, with the key of a key
// file or of a password typed twice; with --stdout, one file or standard input to standard
// output.

#include "jxcli/codec_program.h"

int main(int argc, char** argv) { return jxcli::codec_main(jxcli::Codec::Encoder, argc, argv); }
