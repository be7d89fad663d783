/*
 * Holds what every stream of one run shares: code tables built once from the key for encoding or
 * decoding, whether standard error is a terminal, and the thread count. settings() turns these
 * into each stream's settings, and reporting_lack_of_memory turns std::bad_alloc into a printed
 * ENOMEM error and false.
 */
#include "jxcli/codec_run.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "jx/thread_count.h"
#include "jxcli/memory_reserve.h"
#include "jxcli/progress.h"

namespace jxcli {

CodecRun::CodecRun(const jx::Key& key, jx::CodeTables::Use use, const CodecCommand& command)
    : tables(jx::CodeTables::build(key, use)),
      on_terminal(ProgressMeter::stderr_is_terminal()),
      threads(command.threads) {}

jx::RunSettings CodecRun::settings(ProgressMeter& meter) const {
  jx::RunSettings settings;
  settings.threads = threads;
  // The callback holds the meter by reference, so these settings must not outlive it.
  if (meter.active()) settings.on_progress = [&meter](std::uint64_t done) { meter.update(done); };
  return settings;
}

bool reporting_lack_of_memory(const std::function<bool()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    std::printf("%s\n", jx::IoError::os(ENOMEM).detailed_form().c_str());
    keep_memory_reserve();  // for the next file's failure, if there is one
    return false;
  }
}

}  // namespace jxcli
