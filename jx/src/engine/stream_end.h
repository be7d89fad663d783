#pragma once

#include <optional>

#include "common/lack_of_memory.h"
#include "jx/error.h"

namespace jx {

// How a stream handed in piece by piece ends: at its first error, which every later call
// gives again, or once finished, after which it takes nothing more.
class StreamEnd {
 public:
  // Runs a step of the stream unless it has ended; an error ends it.
  template <class Step>
  Status run(Step step) {
    if (ended_) return *ended_;
    Status done = reporting_lack_of_memory(step);
    if (!done) ended_ = done.error();
    return done;
  }

  // Runs the step that finishes the stream, which ends it whatever the outcome.
  template <class Step>
  Status run_last(Step step) {
    Status done = run(step);
    if (done) ended_ = Error::custom(ErrorKind::InvalidInput, "the stream has been finished");
    return done;
  }

 private:
  std::optional<Error> ended_;
};

}  // namespace jx
