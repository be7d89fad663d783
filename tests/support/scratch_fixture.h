#pragma once

// Header only: the benchmarks and fuzz targets link the support library without GoogleTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scratch.h"

namespace jxtest {

// A test with a scratch directory of its own, for code that takes files by name.
class ScratchTest : public testing::Test {
 protected:
  explicit ScratchTest(Scratch::Backing backing = Scratch::Backing::disk) : scratch_(backing) {}

  std::string path(const std::string& name) const { return scratch_.at(name); }
  void write(const std::string& name, const std::string& bytes) const {
    scratch_.write(name, bytes);
  }
  void write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    scratch_.write(name, bytes);
  }
  std::string read(const std::string& name) const { return scratch_.read(name); }
  std::vector<std::uint8_t> read_bytes(const std::string& name) const {
    return scratch_.read_bytes(name);
  }
  // Every entry in the directory, temporary files included, sorted.
  std::vector<std::string> entries() const { return scratch_.entries(); }

 private:
  Scratch scratch_;
};

}  // namespace jxtest
