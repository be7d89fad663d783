// The operations of a context on files: the file layer's side of the stream.

#include <sys/stat.h>

#include <cerrno>

#include "common/lack_of_memory.h"
#include "engine/context_access.h"
#include "engine/function_sink.h"
#include "engine/stream_runs.h"
#include "files/descriptor_sink.h"
#include "files/descriptor_source.h"
#include "files/giving_way.h"
#include "files/output_file.h"
#include "jx/context.h"
#include "jx/file.h"

namespace jx {
namespace {

// Reading a file while writing to it would read what was just written, until the disk is full.
Status refuse_same_file(const File& input, const File& output) {
  struct stat in, out;
  if (::fstat(input.fd(), &in) != 0 || ::fstat(output.fd(), &out) != 0) return Success{};
  if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return Success{};
  return Error::custom(ErrorKind::InvalidInput, "input file is output file");
}

using StreamOperation = Status (Context::*)(File&, File&, const RunSettings&);

// Runs one of the stream operations from the file at `input` into an output file that takes
// the name `output` only once the operation succeeded. The input is opened without waiting,
// so that a fifo nobody writes to does not hold up the refusal of an existing output.
Status transform_file(Context& context, StreamOperation operation, const std::string& input,
                      const std::string& output, IfExists if_exists, mode_t mode, bool exact_mode,
                      const RunSettings& settings) {
  auto source =
      giving_way(settings.directories, [&] { return File::open_read_without_waiting(input); });
  if (!source) return source.error();
  if (if_exists == IfExists::Refuse && path_exists(output)) return Error::os(EEXIST);
  JX_TRY(source->wait_for_input());
  auto target = giving_way(settings.directories, [&] {
    return OutputFile::create(output, mode, exact_mode, settings.temporary_names);
  });
  if (!target) return target.error();
  JX_TRY((context.*operation)(*source, target->file(), settings));
  return target->commit(if_exists, settings.directories);
}

// The stream operations from an open file into a sink of the engine.
Status encode_into(Context& context, File& input, StreamSink& sink, const RunSettings& settings) {
  return reporting_lack_of_memory([&]() -> Status {
    DescriptorSource source(input, settings.directories);
    JX_TRY(encode_source(context, source, sink, settings));
    ContextAccess::note_input_shrank(context, source.ended_short());
    return Success{};
  });
}

Status decode_into(Context& context, File& input, StreamSink& sink, const RunSettings& settings) {
  return reporting_lack_of_memory([&]() -> Status {
    DescriptorSource source(input, settings.directories);
    return decode_source(context, source, sink, settings);
  });
}

}  // namespace

Status Context::encode_stream(File& input, File& output, const RunSettings& settings) {
  JX_TRY(refuse_same_file(input, output));
  DescriptorSink sink(output);
  return encode_into(*this, input, sink, settings);
}

Status Context::decode_stream(File& input, File& output, const RunSettings& settings) {
  JX_TRY(refuse_same_file(input, output));
  DescriptorSink sink(output);
  return decode_into(*this, input, sink, settings);
}

Status Context::encode_stream(File& input, const Sink& output, const RunSettings& settings) {
  FunctionSink sink(output);
  return encode_into(*this, input, sink, settings);
}

Status Context::decode_stream(File& input, const Sink& output, const RunSettings& settings) {
  FunctionSink sink(output);
  return decode_into(*this, input, sink, settings);
}

// A context that has served its stream fails before any file is touched.
Status Context::encode_file(const std::string& input, const std::string& output, IfExists if_exists,
                            const RunSettings& settings) {
  JX_TRY(refuse_if_served());
  return reporting_lack_of_memory([&] {
    return transform_file(*this, &Context::encode_stream, input, output, if_exists, 0666, false,
                          settings);
  });
}

Status Context::decode_file(const std::string& input, const std::string& output, IfExists if_exists,
                            const RunSettings& settings) {
  JX_TRY(refuse_if_served());
  return reporting_lack_of_memory([&] {
    return transform_file(*this, &Context::decode_stream, input, output, if_exists, 0600, true,
                          settings);
  });
}

}  // namespace jx
