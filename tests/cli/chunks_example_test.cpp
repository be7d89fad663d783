/*
 * Checks the chunks example against jxenc: with a fixed seed, the same input must give
 * byte-identical streams for each option set and chunk size, and the example's decryption must
 * return the input. A second test cuts one byte off a stream and expects decryption to fail with
 * status 1 and the library's message for a damaged end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "harness.h"

namespace {

using jxtest::Launch;
using jxtest::Outcome;
using jxtest::Scratch;
using jxtest::with_fixed_seed;
using jxtest::by_name::run;

// examples/chunks hands the library its input a chunk at a time: its streams are jxenc's, and
// it reads them back, for every option and chunk size.
TEST(ChunksExampleTest, StreamsAreJxencsAndComeBack) {
  Scratch dir;
  ASSERT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
  // 300001 bytes leave a short last chunk for sizes 7 (remainder 2) and 4096, and fit inside a
  // single 1048576-byte chunk.
  const std::string input = jxtest::random_bytes(300001, 11);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-p"}, {"-i"}, {"-p", "-i"}}) {
    std::vector<std::string> jxenc_arguments = {"-k", "k.jxk", "--stdout"};
    jxenc_arguments.insert(jxenc_arguments.end(), options.begin(), options.end());
    // The fixed seed gives both programs the same generator draws, which the byte comparison of
    // the streams relies on.
    const Outcome expected = run(dir, "jxenc", jxenc_arguments, with_fixed_seed(input));
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const char* chunk : {"1", "7", "4096", "1048576"}) {
      SCOPED_TRACE(testing::Message() << "options " << options.size() << " chunk " << chunk);
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(), {"k.jxk", chunk});
      const Outcome encrypted = run(dir, "chunks", arguments, with_fixed_seed(input));
      ASSERT_EQ(encrypted.status, 0) << encrypted.err;
      EXPECT_EQ(encrypted.err, "");
      ASSERT_TRUE(encrypted.out == expected.out) << "the streams differ";

      Launch fed;
      fed.input = encrypted.out;
      const Outcome decrypted = run(dir, "chunks", {"-d", "k.jxk", chunk}, fed);
      ASSERT_EQ(decrypted.status, 0) << decrypted.err;
      ASSERT_TRUE(decrypted.out == input) << "the input did not come back";
    }
  }
}

// A damaged stream fails at its end with the library's message and status 1.
TEST(ChunksExampleTest, ADamagedStreamFails) {
  Scratch dir;
  ASSERT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
  Launch fed;
  fed.input = jxtest::random_bytes(1000, 5);
  Outcome encrypted = run(dir, "chunks", {"k.jxk", "100"}, fed);
  ASSERT_EQ(encrypted.status, 0);
  // Dropping the last byte damages only the stream's final bytes, so the failure is reported at
  // its end.
  fed.input = encrypted.out.substr(0, encrypted.out.size() - 1);
  const Outcome decrypted = run(dir, "chunks", {"-d", "k.jxk", "100"}, fed);
  EXPECT_EQ(decrypted.status, 1);
  EXPECT_EQ(decrypted.err, "chunks: at its end: stream is truncated or corrupted\n");
}

}  // namespace
