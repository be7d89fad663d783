#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/stream_source.h"
#include "jx/directory_sync.h"
#include "jx/error.h"
#include "jx/file.h"

namespace jx {

// The input of a stream read from an open file, a pipe or a terminal, in whole runs of bytes.
// Once waking is enabled, a read that would wait waits on the input and a wake-up descriptor
// together, so that a stream stopped on another thread does not wait for input that may
// never come.
class DescriptorSource final : public StreamSource {
 public:
  // A wake-up descriptor that finds none free has `directories`, when given, give way.
  explicit DescriptorSource(File& file, DirectorySync* directories = nullptr);
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;

  // Whether a regular file ended before the size it had when the stream began: it shrank
  // while it was read.
  bool ended_short() const { return ended_short_; }

  // Fills the parts unless the input ends first; once woken it fails with Interrupted.
  Result<std::size_t> read(Parts parts) override;
  // Known for a regular file; nothing for a pipe, a terminal or a socket.
  std::optional<std::uint64_t> bytes_left() const override { return bytes_left_; }
  bool read_tail(std::span<std::uint8_t> tail) override;
  // Makes waits wakeable where the input can make them wait at all.
  Status enable_waking() override;
  void wake() override;

 private:
  // Waits until the input can be read; Interrupted once woken.
  Status wait_for_input();

  File& file_;
  DirectorySync* directories_;
  File wake_;
  std::optional<std::uint64_t> bytes_left_;
  bool ended_short_ = false;
};

}  // namespace jx
