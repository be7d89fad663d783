#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "jx/context.h"
#include "jx/directory_sync.h"
#include "jx/error.h"
#include "jx/file.h"
#include "jx/temporary_names.h"

namespace jx {

// A file written without its real name, in its target's directory, and given that name only
// by commit(), so that a failed or interrupted write never leaves a half-written file and
// never destroys the file that was there before. Where the file system allows it the file
// has no name at all until then, so that nothing is left whatever ends the process; elsewhere
// it has a temporary name, removed when the value goes out of scope and told of to `names`,
// when given, for a program's clean-up on signals. Every name is made and removed relative to
// the directory as it was opened at creation, wherever it moves later.
//
// Each value keeps its own state: distinct outputs may be written from different threads.
class OutputFile {
 public:
  // Creates the unnamed or temporary file for `target`. `mode` is applied exactly when
  // `exact_mode`, otherwise as reduced by the process's file-creation mask.
  static Result<OutputFile> create(const std::string& target, mode_t mode, bool exact_mode,
                                   TemporaryNames* names = nullptr);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  File& file() { return file_; }
  Status write_all(std::span<const std::uint8_t> bytes) { return file_.write_all(bytes); }

  // Flushes the data to the disk, gives the file its real name, and flushes the directory,
  // so that the name survives a crash; with `directories`, the directory's flush is left to
  // it. An existing file of that name is replaced in one step, or stays as it is with an
  // AlreadyExists error.
  Status commit(IfExists if_exists, DirectorySync* directories = nullptr);

 private:
  OutputFile(File directory, std::string name, TemporaryNames* names, File file);
  // A file under a fresh temporary name in the directory, told of before it exists.
  Status create_named(mode_t mode);
  // Makes a fresh temporary name with `make`, which gives -1 when it fails.
  template <class Make>
  Status make_temporary_name(Make make);
  Status link_unnamed(IfExists if_exists);
  Status rename_temporary(IfExists if_exists);
  void forget_temporary();
  void discard();

  File directory_;
  std::string name_;       // the final name, within directory_
  std::string temporary_;  // the temporary name within directory_, "" while unnamed
  TemporaryNames* names_ = nullptr;
  std::size_t ticket_ = 0;  // of temporary_ with names_
  File file_;
  bool committed_ = false;
};

}  // namespace jx
