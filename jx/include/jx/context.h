#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "jx/code_tables.h"
#include "jx/file.h"
#include "jx/io_error.h"
#include "jx/key.h"
#include "jx/rng.h"
#include "jx/run_settings.h"

namespace jx {

// The two stream options, stored as bits 0 and 1 of a stream's options byte.
struct Options {
  bool partial = false;  // blocks take 129 to 256 input bytes, chosen per block by the key
  bool inflate = false;  // blocks are expanded fourfold into 16-bit codes

  // partial from bit 0, inflate from bit 1; the other bits are ignored.
  void set_bits(std::uint8_t bits);
  std::uint8_t bits() const;
  // Bytes a block takes in a stream: 256, or 1024 when expanded.
  std::size_t stored_block_size() const;
};

// The secret state of one stream: a copy of the key whose words the stream rewrites, a
// generator, the stream's modifiers and options, and the key's code tables, which the streams
// of one key share read-only. A context serves one stream and refuses a second.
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
  // it will serve.
  Context(const Key& key, const Rng& generator, std::shared_ptr<const CodeTables> tables);
  ~Context();  // the key copy, generator and modifiers are wiped
  // A context moves, into a Result say; the one moved from keeps its tables, but its key copy,
  // generator and modifiers are wiped, and it serves no stream.
  Context(Context&& other) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The options of the stream to encode; a decoded stream takes its own from its header.
  const Options& options() const { return options_; }
  void set_options(const Options& options) { options_ = options; }

  // The key copy, its words rewritten once a stream has begun; the generator as far as the
  // stream has stepped it; the stream's modifiers, 0 until it has begun; the code tables.
  const Key& key() const { return key_; }
  const Rng& rng() const { return rng_; }
  std::uint64_t mod_a() const { return mod_a_; }
  std::uint64_t mod_b() const { return mod_b_; }
  std::uint64_t mod_c() const { return mod_c_; }
  std::uint64_t mod_s() const { return mod_s_; }
  const CodeTables& tables() const { return *tables_; }
  // Whether the encoded input was a regular file that ended before the size it had when the
  // stream began: the stream is whole, and holds what was read.
  bool input_shrank() const { return input_shrank_; }

  // Encrypts the file at `input` into a stream file at `output`. Without `force` an existing
  // output is an AlreadyExists error and is left alone; the stream takes its name only when
  // complete and flushed to disk.
  Status encode_file(const std::string& input, const std::string& output, bool force,
                     const RunSettings& settings = {});
  // Decrypts the stream file at `input` into `output` (mode 0600), checking the stream's
  // layout; a stream that fails a check leaves no output.
  Status decode_file(const std::string& input, const std::string& output, bool force,
                     const RunSettings& settings = {});

  // The same on open files: encode_stream writes header, blocks and footer to `output`;
  // decode_stream writes the decrypted bytes and fails on a malformed stream (the output
  // then holds an unspecified prefix). A regular input has its layout checked before anything
  // is written. An output that is the input itself (appended to it, say) is refused before
  // anything is read.
  Status encode_stream(File& input, File& output, const RunSettings& settings = {});
  Status decode_stream(File& input, File& output, const RunSettings& settings = {});

  // Expands a 256-byte block into 1024 bytes of codes; draws 768 generator steps. Needs the
  // tables for encoding.
  void inflate_4x(const std::uint8_t* block, std::uint8_t* expanded);

 private:
  enum class Direction { Encoding, Decoding };

  // The stream operations, their lack of memory not yet turned into an error.
  Status encode_blocks_of(File& input, File& output, const RunSettings& settings);
  Status decode_blocks_of(File& input, File& output, const RunSettings& settings);
  // An InvalidInput error once the context has served a stream.
  Status refuse_if_served() const;
  // Refuses a second stream and tables that lack the direction's; otherwise marks the
  // context as serving.
  Status begin_stream(Direction direction);
  // The key words of the stream: each derived from the first, rewritten with the modifiers.
  void rewrite_key_words();

  Key key_;
  Rng rng_;
  std::uint64_t mod_a_ = 0, mod_b_ = 0, mod_c_ = 0, mod_s_ = 0;
  std::shared_ptr<const CodeTables> tables_;
  Options options_;
  bool served_ = false;
  bool input_shrank_ = false;
};

}  // namespace jx
