/*
 * Runs jxenc and jxdec with --stdout through pipes, files, pseudo-terminals and /bin/sh pipelines,
 * and checks their status, both output streams and what is left in the scratch directory. The
 * helpers build the runs: fed gives a Launch whose standard input is the given bytes, with_key
 * makes a key file through jxkey, and shell_word quotes a built program for sh -c. Most tests
 * first make a key in a fresh Scratch directory, drive the programs, and end by listing the
 * directory's entries to prove that no stray output or temporary file was left. Preloaded
 * libraries hide randomness or shrink an input where a case needs it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec_samples.h"
#include "harness.h"

#ifndef JX_SHRINK_INPUT_SHIM
#error "JX_SHRINK_INPUT_SHIM names the preloaded library that cuts an input short"
#endif

namespace {

using jxtest::Launch;
using jxtest::Outcome;
using jxtest::random_bytes;
using jxtest::Scratch;
using jxtest::Terminal;
using jxtest::with_fixed_seed;
using jxtest::by_name::run;

// The prompt carries no line end: on a pipe two prompts run together as kPrompt + kPrompt, and on
// a terminal each is followed by "\r\n".
const std::string kPrompt = "Enter your password:";

// A default Launch except for the bytes given on standard input.
Launch fed(const std::string& input) {
  Launch launch;
  launch.input = input;
  return launch;
}


// A command for /bin/sh naming a built program.
std::string shell_word(const char* program) {
  std::string word = jxtest::program(program);
  // Single quotes keep a path with spaces as one word for sh.
  word.insert(word.begin(), '\'');
  word.push_back('\'');
  return word;
}

// Runs jxkey -r k and returns the name it is expected to create; a failure is only recorded with
// EXPECT, so the caller goes on.
std::string with_key(Scratch& dir) {
  EXPECT_EQ(run(dir, "jxkey", {"-r", "k"}).status, 0);
  return "k.jxk";
}

// Each set is passed as one argument; "-pi" combines the -p and -i options.
const char* const kOptionSets[] = {"-F", "-p", "-i", "-pi"};

TEST(StdoutTest, PipesRoundTripAroundTheBlockEdges) {
  Scratch dir;
  const std::string key = with_key(dir);
  for (const char* options : kOptionSets) {
    for (std::size_t size : jxtest::kEdgeSizes) {
      SCOPED_TRACE(std::string(options) + " " + std::to_string(size));
      // Seeding with the size gives each size its own bytes, the same on every run.
      const std::string plain = random_bytes(size, static_cast<unsigned>(size));
      // With no file name, jxenc reads standard input and writes the stream to standard output.
      const Outcome encoded = run(dir, "jxenc", {"-k", key, options, "--stdout"}, fed(plain));
      ASSERT_EQ(encoded.status, 0) << encoded.err;
      EXPECT_EQ(encoded.err, "");
      const Outcome decoded = run(dir, "jxdec", {"--stdout", "-k", key}, fed(encoded.out));
      EXPECT_EQ(decoded.status, 0) << decoded.err;
      EXPECT_EQ(decoded.err, "");
      // EXPECT_TRUE on the comparison keeps a mismatch from printing the data themselves.
      EXPECT_TRUE(decoded.out == plain);
    }
  }
  // Piped runs create nothing: only the key file remains.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"k.jxk"});
}

// The same bytes from a file, from standard input, or from a named file to standard output:
// the same stream under the same seed, and only data on standard output.
TEST(StdoutTest, APipeGetsTheStreamAFileWould) {
  Scratch dir;
  const std::string key = with_key(dir);
  const std::string plain = random_bytes(70000, 3);
  dir.write("f", plain);
  for (const char* options : kOptionSets) {
    SCOPED_TRACE(options);
    // The reference stream, written to f.jxd under the fixed seed with empty standard input.
    ASSERT_EQ(run(dir, "jxenc", {"-Fk", key, options, "f"}, with_fixed_seed("")).status, 0);
    const std::string stored = dir.read("f.jxd");
    // The same bytes on standard input under the same seed must give the stored stream byte for
    // byte.
    const Outcome piped =
        run(dir, "jxenc", {"-Vk", key, options, "--stdout"}, with_fixed_seed(plain));
    EXPECT_EQ(piped.status, 0);
    // Options containing 'i' add the inflate warning, and a blank line, before the PROCESSING
    // line.
    const bool inflate = std::string(options).find('i') != std::string::npos;
    EXPECT_EQ(piped.err,
              std::string(inflate ? "  WARNING: inflate quadruples data size.\n\n" : "") +
                  "  PROCESSING: standard input\n");
    EXPECT_TRUE(piped.out == stored);
    // x.jxd is named beside f and the run still succeeds, writing f's stream to standard output.
    const Outcome named =
        run(dir, "jxenc", {"-k", key, options, "--stdout", "f", "x.jxd"}, with_fixed_seed(""));
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(named.out == stored);
    // With -V the decoder names the file on standard error and keeps standard output for the data.
    const Outcome decoded = run(dir, "jxdec", {"-Vk", key, "--stdout", "f.jxd"});
    EXPECT_EQ(decoded.err, "  PROCESSING: f.jxd\n");
    EXPECT_TRUE(decoded.out == plain);
  }
}

TEST(StdoutTest, RefusedCommandLinesWriteNothing) {
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
    std::string err;
  };
  // The rows count the file names wherever --stdout stands among them, refuse a lone name ending
  // in .jxd, and report -k with no value.
  const Row rows[] = {
      {"jxenc", {"--stdout", "a", "b"}, "jxenc: --stdout takes at most one file name (2 given)\n"},
      {"jxenc", {"-k", "k.jxk", "a", "--stdout", "b", "c"},
       "jxenc: --stdout takes at most one file name (3 given)\n"},
      {"jxdec", {"--stdout", "a.jxd", "b.jxd"},
       "jxdec: --stdout takes at most one file name (2 given)\n"},
      {"jxenc", {"-k", "k.jxk", "--stdout", "a.jxd"},
       "jxenc: --stdout skips a.jxd for its suffix; name the file to encrypt, or none to read "
       "standard input\n"},
      {"jxenc", {"--stdout", "-k"},
       "Error parsing key path: no value provided\nUsage: jxenc -k path/to/key\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    Scratch dir;
    dir.write("a", "a");
    dir.write("b", "b");
    // Password lines are fed so that no row waits on standard input; every row must be refused
    // with status 2.
    const Outcome outcome = run(dir, row.program, row.arguments, fed("pw\npw\n"));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, row.err);
    // A refused command line creates nothing beside a and b.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
  }
}

// A check that fails at the end comes after the bytes before it went out; a stored file is
// checked before anything goes out.
TEST(StdoutTest, DamagedStreamsEndWithStatusOne) {
  Scratch dir;
  const std::string key = with_key(dir);
  const std::string plain = random_bytes(300000, 4);
  const Outcome encoded = run(dir, "jxenc", {"-k", key, "--stdout"}, fed(plain));
  ASSERT_EQ(encoded.status, 0);
  const std::string& stream = encoded.out;
  std::string wrong_total = stream;
  // Bit 0 of the third-last byte counts 1 << 16, so flipping it changes the stored total by 65536.
  wrong_total[wrong_total.size() - 3] ^= 1;  // 65536 bytes more than the blocks can hold
  // Four damages: the last byte cut off, the last 256 bytes cut off, one byte appended, and a
  // wrong total.
  const std::string damaged[] = {stream.substr(0, stream.size() - 1),
                                 stream.substr(0, stream.size() - 256), stream + "x",
                                 wrong_total};
  const std::string reason =
      "Custom { kind: InvalidData, error: \"stream is truncated or corrupted\" }\n";
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    const Outcome piped = run(dir, "jxdec", {"-k", key, "--stdout"}, fed(bytes));
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, reason);
    EXPECT_LE(piped.out.size(), plain.size());
    // What the piped decoder let out before failing must be a prefix of the plaintext.
    EXPECT_TRUE(plain.compare(0, piped.out.size(), piped.out) == 0);
    dir.write("s.jxd", bytes);
    const Outcome stored = run(dir, "jxdec", {"-k", key, "--stdout", "s.jxd"});
    EXPECT_EQ(stored.status, 1);
    EXPECT_EQ(stored.err, reason);
    // From a named file the check comes first, so nothing at all is written.
    EXPECT_EQ(stored.out.size(), 0u);
  }
  // Only s.jxd, rewritten for each damaged stream, joins the key.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"k.jxk", "s.jxd"}));
}

// A stream sent to the end of its own input would read what it has just written until the
// disk is full: refused before anything is read or written, as cat refuses.
TEST(StdoutTest, OutputAppendedToItsOwnInputIsRefused) {
  Scratch dir;
  const std::string key = with_key(dir);
  const std::string plain = random_bytes(3000000, 7);
  dir.write("f", plain);
  ASSERT_EQ(run(dir, "jxenc", {"-k", key, "f"}).status, 0);
  const std::string stream = dir.read("f.jxd");
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
    std::string file;
    bool from_standard_input;
  };
  const Row rows[] = {
      {"jxenc", {"-k", key, "--stdout", "f"}, "f", false},
      {"jxenc", {"-k", key, "--stdout"}, "f", true},
      {"jxdec", {"-k", key, "--stdout", "f.jxd"}, "f.jxd", false},
      {"jxdec", {"-k", key, "--stdout"}, "f.jxd", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program) +
                 (row.from_standard_input ? " from standard input" : " from a named file"));
    // Standard output is opened for appending to the input file itself; in the standard-input rows
    // standard input is that same file.
    Launch appending;
    appending.stdout_path = dir.at(row.file);
    appending.stdout_appends = true;
    if (row.from_standard_input) appending.stdin_path = dir.at(row.file);
    const Outcome outcome = run(dir, row.program, row.arguments, appending);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Custom { kind: InvalidInput, error: \"input file is output file\" }\n");
    // Both files are unchanged, so the refusal came before any byte was written.
    EXPECT_EQ(dir.read("f"), plain);
    EXPECT_EQ(dir.read("f.jxd"), stream);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f", "f.jxd", "k.jxk"}));
}

// A regular file cut short while it is read keeps the stream of what was read, which decrypts,
// but the run says so and ends with status 1, as tar does for a file that changed.
TEST(StdoutTest, AnInputThatShrinksWhileReadIsReported) {
  Scratch dir;
  const std::string key = with_key(dir);
  const std::string plain = random_bytes(3000000, 8);
  // 300000 bytes are kept, enough that the cut happens after the first read.
  const std::size_t kept = 300000;  // past the first read
  for (const bool to_stdout : {false, true}) {
    SCOPED_TRACE(to_stdout ? "--stdout" : "into f.jxd");
    dir.write("f", plain);
    // The preloaded library cuts the file named by JX_SHRINK_FILE down to JX_SHRINK_TO bytes while
    // it is read.
    Launch shrinking = jxtest::preloading(JX_SHRINK_INPUT_SHIM);
    shrinking.environment.push_back("JX_SHRINK_FILE=" + dir.at("f"));
    shrinking.environment.push_back("JX_SHRINK_TO=" + std::to_string(kept));
    // With --stdout, standard output goes to f.jxd, so both rounds leave f.jxd for the decryption
    // below.
    if (to_stdout) shrinking.stdout_path = dir.at("f.jxd");
    std::vector<std::string> arguments = {"-F", "-k", key, "f"};
    if (to_stdout) arguments.push_back("--stdout");
    const Outcome outcome = run(dir, "jxenc", arguments, shrinking);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "jxenc: f: file shrank while it was read; its stream holds what was read\n");
    // -F lets jxdec overwrite f with what it decrypts; the loop writes the full plaintext back
    // into f for the next round.
    ASSERT_EQ(run(dir, "jxdec", {"-F", "-k", key, "f.jxd"}).status, 0);
    EXPECT_EQ(dir.read("f"), plain.substr(0, kept));
  }
}

// Without a terminal, a password cannot be typed beside data on standard input; beside a
// named file it comes from standard input, its prompts on standard error.
TEST(StdoutTest, PasswordsNeverMixWithTheData) {
  Scratch dir;
  dir.write("f", "plain");
  const std::string refusal =
      ": standard input carries the data and there is no terminal to type the password on; "
      "use a key file (-k)\n";
  for (const char* program : {"jxenc", "jxdec"}) {
    SCOPED_TRACE(program);
    // What the program leaves of its standard input is read after it by cat.
    const std::string command =
        "setsid -w " + shell_word(program) + " --stdout; echo $? > status; cat > rest";
    const Outcome outcome = jxtest::run(dir.path(), "/bin/sh", {"-c", command},
                                        fed("pw\npw\nplain"));
    // Status 2 and every fed byte still unread: the program refused before reading any of its
    // input.
    EXPECT_EQ(dir.read("status"), "2\n");
    EXPECT_EQ(dir.read("rest"), "pw\npw\nplain");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, program + refusal);
    ::unlink(dir.at("status").c_str());
    ::unlink(dir.at("rest").c_str());
  }
  // With a named file, the password comes from standard input: two lines to encrypt, with two
  // prompts on standard error.
  const Outcome encoded = jxtest::run(dir.path(), "/usr/bin/setsid",
                                      {"-w", jxtest::program("jxenc"), "--stdout", "f"},
                                      fed("pw\npw\n"));
  EXPECT_EQ(encoded.status, 0);
  EXPECT_EQ(encoded.err, kPrompt + kPrompt);
  // The stream from standard output becomes f.jxd for the decryption.
  dir.write("f.jxd", encoded.out);
  const Outcome decoded = jxtest::run(dir.path(), "/usr/bin/setsid",
                                      {"-w", jxtest::program("jxdec"), "--stdout", "f.jxd"},
                                      fed("pw\n"));
  EXPECT_EQ(decoded.status, 0);
  // Decrypting asks for the password once.
  EXPECT_EQ(decoded.err, kPrompt);
  EXPECT_EQ(decoded.out, "plain");
  // Output went only to standard output, so f and f.jxd are all that remain.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f", "f.jxd"}));
}

TEST(StdoutTest, NoStreamIsWrittenToATerminal) {
  Scratch dir;
  const std::string key = with_key(dir);
  dir.write("f", "plain");
  ASSERT_EQ(run(dir, "jxenc", {"-k", key, "f"}).status, 0);
  struct Row {
    const char* program;
    std::vector<std::string> arguments;
    std::string shown;
  };
  const Row rows[] = {
      {"jxenc", {"-k", key, "--stdout", "f"},
       "jxenc: refusing to write a stream to a terminal; redirect standard output\r\n"},
      {"jxenc", {"--stdout"},
       "jxenc: refusing to write a stream to a terminal; redirect standard output\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    // Terminal runs the program with a pseudo-terminal as standard output, whose line discipline
    // turns each "\n" the program writes into "\r\n".
    Terminal terminal(dir.path(), jxtest::program(row.program), row.arguments);
    const Outcome outcome = terminal.finish();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, row.shown);
  }
  // Refused runs create nothing new.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f", "f.jxd", "k.jxk"}));
}

// Decrypted text is shown on a terminal, from a file or from standard input; data whose first
// KiB is not text (control bytes, or bytes that are not UTF-8) are refused before any of it
// is shown.
TEST(StdoutTest, DecryptedTextIsShownOnATerminal) {
  Scratch dir;
  const std::string key = with_key(dir);
  std::string long_text;
  while (long_text.size() < 3000) long_text += "Tr\u00e8s bien: \u00e9t\u00e9, \u00e0 l'ombre.\n";
  const std::string refusal =
      "jxdec: refusing to write decrypted data to a terminal; redirect standard output\r\n";
  struct Row {
    const char* name;
    std::string plain;
    bool shown;
  };
  // The edge rows: an escape at byte 1024 is past the first KiB and shown; the C1 control
  // "\xc2\x9b" begins at byte 1023 and is refused; a lone "\xe2" at byte 1023 ends the data
  // mid-letter and is refused. Tabs, form feeds and carriage returns count as text, and empty data
  // are shown.
  const Row rows[] = {
      {"a short note", "Attack at dawn.\n\tBring the maps.\f\r\n", true},
      {"text past the first KiB, a letter across its edge", long_text, true},
      {"no bytes at all", "", true},
      {"binary data", random_bytes(5000, 8), false},
      {"an escape in the first KiB", "red: \x1b[31m!\n", false},
      {"bytes that are not UTF-8", "caf\xe9\n", false},
      {"a DEL", "rub\x7fout\n", false},
      {"an escape just past the first KiB", std::string(1024, 'a') + "\x1b[2J", true},
      {"C1 begun in the first KiB's last byte", std::string(1023, 'a') + "\xc2\x9b" "2J", false},
      {"a letter cut short where the data end", std::string(1023, 'a') + "\xe2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.write("note", row.plain);
    ASSERT_EQ(run(dir, "jxenc", {"-F", "-k", key, "note"}).status, 0);
    std::string shown;
    // The expected screen: each "\n" becomes "\r\n", so "\f\r\n" shows as "\f\r\r\n".
    for (char c : row.plain) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The stream comes once as a named file and once as standard input redirected by sh; both must
    // behave alike.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{jxtest::program("jxdec"), "--stdout", "-k", key, "note.jxd"},
          std::vector<std::string>{"/bin/sh", "-c",
                                   shell_word("jxdec") + " --stdout -k " + key + " < note.jxd"}}) {
      Terminal terminal(dir.path(), command[0], {command.begin() + 1, command.end()});
      const Outcome outcome = terminal.finish();
      // Shown text ends with status 0; refused data end with status 2 and only the refusal.
      EXPECT_EQ(outcome.status, row.shown ? 0 : 2);
      EXPECT_EQ(outcome.out, row.shown ? shown : refusal);
    }
  }
}

// With the data on standard input, the password is typed on the controlling terminal, unseen:
// twice to encrypt, once to decrypt.
TEST(StdoutTest, ThePasswordComesFromTheTerminal) {
  Scratch dir;
  dir.write("f", "plain");
  // Standard input and output are files, so the password can only be typed on the terminal.
  Terminal encoder(dir.path(), "/bin/sh",
                   {"-c", shell_word("jxenc") + " --stdout < f > f.jxd"});
  ASSERT_TRUE(encoder.wait_for(kPrompt)) << encoder.output();
  // Typing waits until echo is off, so the password is never echoed.
  ASSERT_TRUE(encoder.wait_for_echo(false));
  encoder.type("s3cret\n");
  // After the first password the program ends the line and prompts again.
  ASSERT_TRUE(encoder.wait_for(kPrompt + "\r\n" + kPrompt)) << encoder.output();
  ASSERT_TRUE(encoder.wait_for_echo(false));
  encoder.type("s3cret\n");
  const Outcome encoded = encoder.finish();
  EXPECT_EQ(encoded.status, 0);
  // The terminal shows only the prompts and their line ends, never the typed password.
  EXPECT_EQ(encoded.out, kPrompt + "\r\n" + kPrompt + "\r\n");
  // Echo is turned back on when the run ends.
  EXPECT_TRUE(encoder.echo_is_on());

  Terminal decoder(dir.path(), "/bin/sh",
                   {"-c", "cat f.jxd | " + shell_word("jxdec") + " --stdout > back"});
  ASSERT_TRUE(decoder.wait_for(kPrompt)) << decoder.output();
  ASSERT_TRUE(decoder.wait_for_echo(false));
  decoder.type("s3cret\n");
  const Outcome decoded = decoder.finish();
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.out, kPrompt + "\r\n");
  EXPECT_EQ(dir.read("back"), "plain");
}

// A reader that stops early ends the run by SIGPIPE (or quietly with status 1 where SIGPIPE
// is ignored), with no message and no file left behind.
TEST(StdoutTest, AReaderThatGoesAwayEndsTheRunQuietly) {
  Scratch dir;
  const std::string key = with_key(dir);
  dir.write("big", random_bytes(4 << 20, 6));
  ASSERT_EQ(run(dir, "jxenc", {"-k", key, "big"}).status, 0);
  struct Row {
    const char* name;
    std::string command;
    std::string status;
  };
  const std::string enc = shell_word("jxenc") + " -k k.jxk --stdout big";
  const std::string dec = shell_word("jxdec") + " -k k.jxk --stdout < big.jxd";
  const Row rows[] = {
      {"encoder", enc, "141\n"},
      {"decoder", dec, "141\n"},
      {"encoder, SIGPIPE ignored", "trap '' PIPE; " + enc, "1\n"},
      {"decoder, SIGPIPE ignored", "trap '' PIPE; " + dec, "1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The braces make status hold the program's own exit status; head reads ten bytes and exits,
    // closing the pipe. Status 141 is 128 plus SIGPIPE's number, 13, as sh reports a process ended
    // by a signal.
    const std::string pipeline =
        "{ " + row.command + " 2> err; echo $? > status; } | head -c 10 > first";
    const Outcome outcome = jxtest::run(dir.path(), "/bin/sh", {"-c", pipeline});
    // The shell's status is that of head, the last command in the pipeline.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(dir.read("status"), row.status);
    EXPECT_EQ(dir.read("err"), "");
    EXPECT_EQ(dir.read("first").size(), 10u);
    // Beside the inputs, only the three files the pipeline itself writes remain.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"big", "big.jxd", "err", "first", "k.jxk", "status"}));
  }
}

}  // namespace
