#pragma once

#include <memory>

#include "engine/block_kernel.h"
#include "engine/stream_encoder.h"
#include "jx/code_tables.h"
#include "jx/context.h"
#include "jx/key.h"
#include "jx/rng.h"

namespace jx {

// A stream's own copy of its context's secret state, taken once the stream has begun, for a
// stream that runs across the caller's calls (and on helper threads between them): the
// context may then be moved, or given other options, without touching the stream. The key and
// generator are wiped with the copy.
struct StreamSecrets {
  Key key;
  Rng rng;
  Options options;
  std::shared_ptr<const CodeTables> tables;
  KernelCode kernel;

  // What the stream's blocks are made with.
  BlockCode code() const { return {key, options, *tables, kernel}; }
};

}  // namespace jx
