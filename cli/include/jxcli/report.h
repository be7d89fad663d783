#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace jxcli {

// The messages of one file's processing, for standard output and standard error, in the order
// they are made: printed at once, or kept until the file's turn comes.
class Report {
 public:
  enum class Timing { AtOnce, Kept };

  explicit Report(Timing timing) : timing_(timing) {}

  void out(std::string text) { add(stdout, std::move(text)); }
  void err(std::string text) { add(stderr, std::move(text)); }
  // Prints what was kept, in order.
  void print();

 private:
  void add(std::FILE* stream, std::string text);

  Timing timing_;
  std::vector<std::pair<std::FILE*, std::string>> kept_;
};

}  // namespace jxcli
