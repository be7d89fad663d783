#include "jx/context.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "block_kernel.h"
#include "jx/format.h"
#include "jx/output_file.h"
#include "lack_of_memory.h"
#include "stream_decoder.h"
#include "stream_encoder.h"
#include "stream_format.h"
#include "stream_input.h"
#include "stream_writer.h"

namespace jx {

void Options::set_bits(std::uint8_t bits) {
  partial = (bits & format::kPartialBit) != 0;
  inflate = (bits & format::kInflateBit) != 0;
}

std::size_t Options::stored_block_size() const {
  return inflate ? format::kInflatedBlockSize : format::kBlockSize;
}

std::uint8_t Options::bits() const {
  return static_cast<std::uint8_t>((partial ? format::kPartialBit : 0) |
                                   (inflate ? format::kInflateBit : 0));
}

Context::Context(const Key& key, const Rng& generator)
    : Context(key, generator, CodeTables::build(key, CodeTables::Use::Both)) {}

Context::Context(const Key& key, const Rng& generator, std::shared_ptr<const CodeTables> tables)
    : key_(key), rng_(generator), tables_(std::move(tables)) {}

Result<Context> Context::from_os(const Key& key, std::shared_ptr<const CodeTables> tables) {
  auto generator = Rng::from_os();
  if (!generator) return generator.error();
  if (!tables) return Context(key, *generator);
  return Context(key, *generator, std::move(tables));
}

Context::Context(Context&& other) noexcept
    : key_(other.key_),
      rng_(other.rng_),
      mod_a_(other.mod_a_),
      mod_b_(other.mod_b_),
      mod_c_(other.mod_c_),
      mod_s_(other.mod_s_),
      tables_(other.tables_),
      options_(other.options_),
      served_(other.served_),
      input_shrank_(other.input_shrank_) {
  // The one moved from keeps its tables but no secret, and serves no stream.
  other.key_ = Key{};
  other.rng_ = Rng(Rng::Seed{});
  other.mod_a_ = other.mod_b_ = other.mod_c_ = other.mod_s_ = 0;
  other.served_ = true;
}

Context::~Context() {
  wipe(&mod_a_, sizeof mod_a_);
  wipe(&mod_b_, sizeof mod_b_);
  wipe(&mod_c_, sizeof mod_c_);
  wipe(&mod_s_, sizeof mod_s_);
}

Status Context::refuse_if_served() const {
  if (served_) return IoError::custom(ErrorKind::InvalidInput, "a context serves one stream");
  return Done{};
}

Status Context::begin_stream(Direction direction) {
  JX_TRY(refuse_if_served());
  const bool encoding = direction == Direction::Encoding;
  const bool has_tables = tables_ && (encoding ? tables_->has_codes() : tables_->has_inverses());
  if (!has_tables) {
    return IoError::custom(ErrorKind::InvalidInput, encoding
                                                        ? "the context has no tables for encoding"
                                                        : "the context has no tables for decoding");
  }
  served_ = true;
  return Done{};
}

void Context::rewrite_key_words() {
  key_.a ^= mod_a_;
  key_.b = key_.a ^ mod_b_;
  key_.c = key_.a ^ mod_c_;
  key_.s = key_.a ^ mod_s_;
}

// The choices are drawn first, then used: the same steps, in the same order, as drawing each
// as its code is made.
void Context::inflate_4x(const std::uint8_t* block, std::uint8_t* expanded) {
  std::array<std::uint8_t, 768> choices;
  draw_bytes(rng_, choices.data(), choices.size());
  expand(*tables_, block, choices.data(), expanded, best_kernel_code());
  wipe(choices.data(), choices.size());
}

namespace {

// Reading a file while writing to it would read what was just written, until the disk is full.
Status refuse_same_file(const File& input, const File& output) {
  struct stat in, out;
  if (::fstat(input.fd(), &in) != 0 || ::fstat(output.fd(), &out) != 0) return Done{};
  if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return Done{};
  return IoError::custom(ErrorKind::InvalidInput, "input file is output file");
}

KernelCode kernel_for(const RunSettings& settings) {
  return settings.vector_code ? best_kernel_code() : KernelCode::Portable;
}

}  // namespace

Status Context::encode_stream(File& input, File& output, const RunSettings& settings) {
  return reporting_lack_of_memory([&] { return encode_blocks_of(input, output, settings); });
}

Status Context::decode_stream(File& input, File& output, const RunSettings& settings) {
  return reporting_lack_of_memory([&] { return decode_blocks_of(input, output, settings); });
}

Status Context::encode_blocks_of(File& input, File& output, const RunSettings& settings) {
  JX_TRY(refuse_same_file(input, output));
  JX_TRY(begin_stream(Direction::Encoding));
  mod_a_ = rng_.get();
  mod_b_ = rng_.get();
  mod_c_ = rng_.get();
  mod_s_ = rng_.get();
  rewrite_key_words();
  const auto header = header_bytes({options_, {mod_a_, mod_b_, mod_c_, mod_s_}});
  StreamInput source(input);
  StreamWriter writer(output);
  JX_TRY(encode_blocks({key_, options_, *tables_, kernel_for(settings)}, rng_, header, source,
                       writer, settings));
  input_shrank_ = source.ended_short();
  return Done{};
}

Status Context::decode_blocks_of(File& input, File& output, const RunSettings& settings) {
  JX_TRY(refuse_same_file(input, output));
  JX_TRY(begin_stream(Direction::Decoding));
  if (!key_.is_permutation()) {
    return IoError::custom(ErrorKind::InvalidInput, "the key is not a permutation");
  }
  StreamInput source(input);
  std::array<std::uint8_t, format::kHeaderSize> bytes;
  auto got = source.read_full(bytes);
  if (!got) return got.error();
  auto header = parse_header({bytes.data(), *got});
  if (!header) return header.error();
  options_ = header->options;
  mod_a_ = header->modifiers[0];
  mod_b_ = header->modifiers[1];
  mod_c_ = header->modifiers[2];
  mod_s_ = header->modifiers[3];
  rewrite_key_words();
  StreamWriter writer(output);
  return decode_blocks({key_, options_, *tables_, kernel_for(settings)}, source, writer, settings);
}

namespace {

using StreamOperation = Status (Context::*)(File&, File&, const RunSettings&);

// Runs one of the stream operations from the file at `input` into an output file that takes
// the name `output` only once the operation succeeded. The input is opened without waiting,
// so that a fifo nobody writes to does not hold up the refusal of an existing output.
Status transform_file(Context& context, StreamOperation operation, const std::string& input,
                      const std::string& output, bool force, mode_t mode, bool exact_mode,
                      const RunSettings& settings) {
  auto source = File::open_read_without_waiting(input);
  if (!source) return source.error();
  if (!force && path_exists(output)) return IoError::os(EEXIST);
  JX_TRY(source->wait_for_input());
  auto target = OutputFile::create(output, mode, exact_mode);
  if (!target) return target.error();
  JX_TRY((context.*operation)(*source, target->file(), settings));
  return target->commit(force, settings.directories);
}

}  // namespace

// A context that has served its stream fails before any file is touched.
Status Context::encode_file(const std::string& input, const std::string& output, bool force,
                            const RunSettings& settings) {
  JX_TRY(refuse_if_served());
  return reporting_lack_of_memory([&] {
    return transform_file(*this, &Context::encode_stream, input, output, force, 0666, false,
                          settings);
  });
}

Status Context::decode_file(const std::string& input, const std::string& output, bool force,
                            const RunSettings& settings) {
  JX_TRY(refuse_if_served());
  return reporting_lack_of_memory([&] {
    return transform_file(*this, &Context::decode_stream, input, output, force, 0600, true,
                          settings);
  });
}

}  // namespace jx
