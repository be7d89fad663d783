#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jx/code_tables.h"
#include "jx/error.h"
#include "jx/format.h"
#include "jx/key.h"
#include "jx/rng.h"
#include "jx/run_settings.h"
#include "jx/sink.h"

namespace jx {

class File;

// The two stream options, stored as bits 0 and 1 of a stream's options byte.
struct Options {
  // Blocks take 129 to 256 input bytes each. The length of each block follows from the
  // stream's key words, which its random modifiers rewrite, and from the block's number: two
  // streams of one key and one input mostly differ in their block lengths.
  bool partial = false;
  bool inflate = false;  // blocks are expanded fourfold into 16-bit codes

  // partial from bit 0, inflate from bit 1; the other bits are ignored.
  void set_bits(std::uint8_t bits);
  std::uint8_t bits() const;
  // Bytes a block takes in a stream: 256, or 1024 when expanded.
  std::size_t stored_block_size() const;
};

// What an operation that writes a file does where a file of that name exists: leaves it and
// fails with AlreadyExists, or replaces it in one step once the new file is complete.
enum class IfExists { Refuse, Replace };

// The secret state of one stream: a copy of the key whose words the stream rewrites, a
// generator, the stream's modifiers and options, and the key's code tables, which the streams
// of one key share read-only. A context serves one stream and refuses a second.
//
// A stream can be read from and written to files (encode_file, encode_stream), from and into
// memory whole (encode_bytes), or piece by piece through a jx::Encoder or jx::Decoder; the
// same key, generator and options give the same bytes every way.
//
// A context is used by one thread at a time; distinct contexts may run on different threads
// at once, sharing their tables. Settings that change no byte of the stream (threads,
// progress) are given to each operation apart.
//
// Every stream to encrypt needs a generator of its own, as from_os gives: two contexts made
// from copies of one Rng encrypt alike, and their streams then betray each other.
class Context {
 public:
  // A context whose generator the operating system seeds: the one to encrypt with. Without
  // `tables` it builds all four code tables of the key itself.
  static Result<Context> from_os(const Key& key,
                                 std::shared_ptr<const CodeTables> tables = nullptr);
  // A context with the given generator that builds all four code tables of the key itself.
  Context(const Key& key, const Rng& generator);
  // A context with the given generator and the key's tables built already, for the direction
  // it will serve (without tables, it builds all four itself).
  Context(const Key& key, const Rng& generator, std::shared_ptr<const CodeTables> tables);
  ~Context();  // the key copy, generator and modifiers are wiped
  // A context moves, into a Result say; the one moved from keeps its tables, but its key copy,
  // generator and modifiers are wiped, and it serves no stream. A stream refuses a key whose
  // k is no permutation, whose streams could never be read back, and tables of another key.
  Context(Context&& other) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The options of the stream to encode, taken when it begins; a decoded stream takes its own
  // from its header.
  const Options& options() const { return options_; }
  void set_options(const Options& options) { options_ = options; }

  // Whether the encoded input was a regular file that ended before the size it had when the
  // stream began: the stream is whole, and holds what was read.
  bool input_shrank() const { return input_shrank_; }

  // Encrypts the file at `input` into a stream file at `output`, which takes its name only
  // when complete and flushed to disk.
  Status encode_file(const std::string& input, const std::string& output, IfExists if_exists,
                     const RunSettings& settings = {});
  // Decrypts the stream file at `input` into `output` (mode 0600), checking the stream's
  // layout; a stream that fails a check leaves no output.
  Status decode_file(const std::string& input, const std::string& output, IfExists if_exists,
                     const RunSettings& settings = {});

  // The same on open files: encode_stream writes header, blocks and footer to `output`;
  // decode_stream writes the decrypted bytes and fails on a malformed stream (the output
  // then holds an unspecified prefix). A regular input has its layout checked before anything
  // is written. An output that is the input itself (appended to it, say) is refused before
  // anything is read.
  Status encode_stream(File& input, File& output, const RunSettings& settings = {});
  Status decode_stream(File& input, File& output, const RunSettings& settings = {});
  // The same from an open file into a sink, which takes the output in runs as it is ready.
  Status encode_stream(File& input, const Sink& output, const RunSettings& settings = {});
  Status decode_stream(File& input, const Sink& output, const RunSettings& settings = {});

  // The stream of `input`, held whole in memory.
  Result<std::vector<std::uint8_t>> encode_bytes(std::span<const std::uint8_t> input,
                                                 const RunSettings& settings = {});
  // The bytes the whole `stream` holds, its layout checked before any is decrypted.
  Result<std::vector<std::uint8_t>> decode_bytes(std::span<const std::uint8_t> stream,
                                                 const RunSettings& settings = {});

 private:
  // The library's own parts (the block engine, the file layer) and its tests reach the
  // stream's secret state through this.
  friend class ContextAccess;

  using Header = std::array<std::uint8_t, format::kHeaderSize>;
  enum class Direction { Encoding, Decoding };

  // An InvalidInput error once the context has served a stream.
  Status refuse_if_served() const;
  // Refuses a second stream, tables that lack the direction's and, to decode, a key whose k is
  // no permutation; otherwise marks the context as serving.
  Status begin_stream(Direction direction);
  // Begins the stream to encode: draws the modifiers, rewrites the key words, and gives the
  // header that the stream starts with.
  Result<Header> begin_encoding();
  // Takes the options and modifiers of the stream to decode from its header's bytes (fewer
  // than a header's when the stream is shorter), and rewrites the key words.
  Status take_header(std::span<const std::uint8_t> header);
  // The key words of the stream: each derived from the first, rewritten with the modifiers.
  void rewrite_key_words();

  Key key_;
  Rng rng_;
  std::array<std::uint64_t, 4> modifiers_{};  // a, b, c, s
  std::shared_ptr<const CodeTables> tables_;
  Options options_;
  bool served_ = false;
  bool moved_ = false;
  bool input_shrank_ = false;
  bool portable_kernel_ = false;  // the block work keeps to the portable code
};

}  // namespace jx
