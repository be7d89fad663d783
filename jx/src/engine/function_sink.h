#pragma once

#include <cstdint>
#include <span>

#include "engine/stream_sink.h"
#include "jx/sink.h"

namespace jx {

// Output given to a caller's Sink, which may change between calls.
class FunctionSink final : public StreamSink {
 public:
  FunctionSink() = default;
  explicit FunctionSink(const Sink& sink) : sink_(&sink) {}

  void use(const Sink& sink) { sink_ = &sink; }

  Status write(std::span<const std::uint8_t> bytes) override {
    JX_TRY((*sink_)(bytes));
    taken_ += bytes.size();
    return Success{};
  }
  std::uint64_t taken() const override { return taken_; }

 private:
  const Sink* sink_ = nullptr;
  std::uint64_t taken_ = 0;
};

}  // namespace jx
