// jxdec: decrypts every stream file NAME.jxd named on the command line back into NAME, with
// the key of a key file or of a password; with --stdout, one stream file or standard input
// to standard output.

#include "jxcli/codec_program.h"

int main(int argc, char** argv) { return jxcli::codec_main(jxcli::Codec::Decoder, argc, argv); }
