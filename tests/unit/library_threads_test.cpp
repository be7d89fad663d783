// The library inside a program of its own, through its installed headers alone: several threads
// each encrypt and decrypt their own files at once, and the program's signal handlers stay
// its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec_samples.h"
#include "jx/directory_sync.h"
#include "jx/jx.h"
#include "scratch.h"

namespace {

constexpr std::size_t kThreads = 8, kFiles = 12;

std::atomic<int> signals_seen{0};
void count_signal(int) {
  signals_seen.fetch_add(1);
}

// The handler of the signal as it stands now.
void (*handler_of(int signal_number))(int) {
  struct sigaction current {};
  ::sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

// Different sizes and bytes per thread and file; the files of all threads take every edge
// size.
jxtest::Bytes contents(std::size_t thread, std::size_t file) {
  const std::size_t n = thread * kFiles + file;
  return jxtest::sample_input(jxtest::kEdgeSizes[n % std::size(jxtest::kEdgeSizes)],
                              static_cast<std::uint8_t>(n));
}

std::string file_name(std::size_t thread, std::size_t file) {
  char name[64];
  std::snprintf(name, sizeof name, "t%zuf%zu", thread, file);
  return name;
}

// Encrypts the file `name` and decrypts it back; "" when the bytes come back, else what failed.
std::string round_trip(const jx::Key& key, const std::shared_ptr<const jx::CodeTables>& tables,
                       const jxtest::Scratch& dir, const std::string& name,
                       const jx::Options& options, const jx::RunSettings& settings) {
  auto rng = jx::Rng::from_os();
  if (!rng) return rng.error().detailed_form();
  jx::Context encoder(key, *rng, tables);
  encoder.set_options(options);
  jx::Status done =
      encoder.encode_file(dir.at(name), dir.at(name + ".jxd"), jx::IfExists::Refuse, settings);
  jx::Context decoder(key, jx::Rng(jx::Rng::Seed{}), tables);
  if (done) {
    done = decoder.decode_file(dir.at(name + ".jxd"), dir.at(name + ".back"), jx::IfExists::Refuse,
                               settings);
  }
  if (!done) return done.error().detailed_form();
  return dir.read(name + ".back") == dir.read(name) ? "" : name + " came back changed";
}

TEST(LibraryInAProgramTest, ThreadsEncryptAndDecryptTheirOwnFilesAtOnce) {
  ::signal(SIGINT, count_signal);
  ::signal(SIGTERM, count_signal);
  const jx::Key key = jx::Key::new_from_string("one key for every thread");
  const auto tables = jx::CodeTables::build(key, jx::CodeTables::Use::Both);
  const jxtest::Scratch dir;
  jx::DirectorySync directories;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      jx::RunSettings settings;
      settings.threads = 1 + t % 3;
      // Half the threads leave the flush of the directory to the run, half to each output.
      if (t % 2 == 0) settings.directories = &directories;
      for (std::size_t f = 0; f < kFiles && failures[t].empty(); ++f) {
        const std::string name = file_name(t, f);
        dir.write(name, contents(t, f));
        const jx::Options options{.partial = f % 2 == 1, .inflate = f % 3 == 1};
        failures[t] = round_trip(key, tables, dir, name, options, settings);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_TRUE(directories.flush());
  EXPECT_EQ(handler_of(SIGINT), count_signal);
  EXPECT_EQ(handler_of(SIGTERM), count_signal);
  EXPECT_EQ(signals_seen.load(), 0);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

}  // namespace
