// A run ended by a signal in the middle of a file. The input is a fifo that is never closed,
// so the program is certainly inside the file, with part of its output written, when the
// signal comes. The output has no name at all where the file system allows it, and a
// temporary name where it does not (as the preloaded library makes it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fault_material.h"
#include "harness.h"
#include "polling.h"

namespace {

using jxtest::feed;
using jxtest::Launch;
using jxtest::Material;
using jxtest::material;
using jxtest::Outcome;
using jxtest::random_bytes;
using jxtest::Scratch;
using jxtest::sorted;
using jxtest::Started;
using jxtest::temporary_file_in;
using jxtest::wait_for_output;
using jxtest::without_files_unnamed;
using std::chrono::seconds;

TEST(SignalsTest, SignalsInTheMiddleOfAFileLeaveNoTemporaryFile) {
  const Material& m = material();
  ::signal(SIGPIPE, SIG_IGN);
  struct Row {
    const char* name;
    const char* program;
    int signal;
    std::string fifo;       // the input, in the subdirectory "sub"
    std::string earlier;    // an earlier output there, kept as it was
    std::string bytes;      // what the fifo gives before the signal
    bool named_too = true;  // also run with a temporary name, which SIGKILL must leave
  };
  const std::string plain = random_bytes(1 << 20, 2);
  // The decoder needs a header; blocks after it may be anything.
  const std::string blocks = m.big_stream.substr(0, 37) + random_bytes(1 << 20, 3);
  const Row rows[] = {
      {"jxenc, SIGINT", "jxenc", SIGINT, "in", "in.jxd", plain},
      {"jxenc, SIGTERM", "jxenc", SIGTERM, "in", "in.jxd", plain},
      {"jxenc, SIGHUP", "jxenc", SIGHUP, "in", "in.jxd", plain},
      {"jxenc, SIGUSR1", "jxenc", SIGUSR1, "in", "in.jxd", plain},
      {"jxenc, SIGALRM", "jxenc", SIGALRM, "in", "in.jxd", plain},
      {"jxenc, SIGPROF", "jxenc", SIGPROF, "in", "in.jxd", plain},
      {"jxenc, SIGPWR", "jxenc", SIGPWR, "in", "in.jxd", plain},
      {"jxenc, SIGABRT", "jxenc", SIGABRT, "in", "in.jxd", plain},
      {"jxenc, SIGKILL", "jxenc", SIGKILL, "in", "in.jxd", plain, false},
      {"jxdec, SIGINT", "jxdec", SIGINT, "in.jxd", "in", blocks},
      {"jxdec, SIGTERM", "jxdec", SIGTERM, "in.jxd", "in", blocks},
      {"jxdec, SIGUSR2", "jxdec", SIGUSR2, "in.jxd", "in", blocks},
      {"jxdec, SIGVTALRM", "jxdec", SIGVTALRM, "in.jxd", "in", blocks},
      {"jxdec, the first real-time signal", "jxdec", SIGRTMIN, "in.jxd", "in", blocks},
      {"jxdec, SIGKILL", "jxdec", SIGKILL, "in.jxd", "in", blocks, false},
  };
  // On more than one thread, the signal may arrive on any of them.
  for (const Row& row : rows) {
    for (const std::string threads : {"1", "3"}) {
      for (const bool named : {false, true}) {
        if (named && !row.named_too) continue;
        SCOPED_TRACE(std::string(row.name) + ", " + threads + " threads" +
                     (named ? ", temporary name" : ", no name"));
        Scratch dir;
        dir.write("k.jxk", m.key);
        ASSERT_EQ(::mkdir(dir.at("sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(dir.at("sub/" + row.fifo).c_str(), 0600), 0);
        dir.write("sub/" + row.earlier, "earlier output");
        Launch launch = named ? without_files_unnamed() : Launch{};
        launch.timeout = seconds(20);
        Started started(dir.path(), jxtest::program(row.program),
                        {"-F", "--threads", threads, "-k", "k.jxk", "sub/" + row.fifo}, launch);
        const int writer = jxtest::open_fifo_writer(dir.at("sub/" + row.fifo));
        ASSERT_GE(writer, 0);
        EXPECT_TRUE(feed(writer, row.bytes));
        EXPECT_TRUE(wait_for_output(started.pid(), dir.at("sub"), 100000));
        // Only the temporary file has a name beside its target while it is written.
        EXPECT_EQ(temporary_file_in(dir, "sub").empty(), !named);
        started.send_signal(row.signal);
        const Outcome outcome = started.finish();
        ::close(writer);
        EXPECT_EQ(outcome.signal, row.signal);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(dir.entries(),
                  sorted({"k.jxk", "sub/", "sub/" + row.fifo, "sub/" + row.earlier}));
        EXPECT_EQ(dir.read("sub/" + row.earlier), "earlier output");
      }
    }
  }
}

// A program that embeds the library with the programs' clean-up, its outputs pending on two
// hundred threads at once, each with a temporary name, leaves none of them when a signal
// ends it.
TEST(SignalsTest, ASignalRemovesTheNamesOfHundredsOfPendingOutputs) {
  constexpr int kOutputs = 200;
  Scratch dir;
  Launch launch = without_files_unnamed();
  launch.timeout = seconds(60);
  Started started(dir.path(), jxtest::program("pending_outputs"), {std::to_string(kOutputs), "."},
                  launch);
  std::vector<std::string> fifos;
  for (int i = 0; i < kOutputs; ++i) fifos.push_back("in" + std::to_string(i));
  const auto pending = [&] {
    return dir.entries().size() == 2 * fifos.size();  // each fifo beside its temporary name
  };
  ASSERT_TRUE(jxtest::poll_until(pending, seconds(30))) << dir.entries().size() << " entries";
  started.send_signal(SIGTERM);
  const Outcome outcome = started.finish();
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_EQ(dir.entries(), sorted(fifos));
}

}  // namespace
