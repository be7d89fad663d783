#pragma once

#include <cerrno>
#include <new>

#include "jx/error.h"

namespace jx {

// Runs an operation that returns a Status or a Result, a lack of memory becoming its
// OutOfMemory error. This is the library's one rule for memory: what has an error to return
// returns this one; what has none (constructors, CodeTables::build, Key::new_from_string)
// throws std::bad_alloc, as the standard library does.
template <class Operation>
auto reporting_lack_of_memory(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return Error::os(ENOMEM);
  }
}

}  // namespace jx
