#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "jx/directory_sync.h"
#include "jx/file.h"
#include "jx/io_error.h"

namespace jx {

// A file written without its real name, in its target's directory, and given that name only
// by commit(), so that a failed or interrupted write never leaves a half-written file and
// never destroys the file that was there before. Where the file system allows it the file
// has no name at all until then, so that nothing is left whatever ends the process; elsewhere
// it has a temporary name, removed when the value goes out of scope and, where the program
// asked for install_signal_cleanup(), when a signal ends the process. Every name is made and
// removed relative to the directory as it was opened at creation, wherever it moves later.
//
// Each value keeps its own state: distinct outputs may be written from different threads.
class OutputFile {
 public:
  // Creates the unnamed or temporary file for `target`. `mode` is applied exactly when
  // `exact_mode`, otherwise as reduced by the process's file-creation mask.
  static Result<OutputFile> create(const std::string& target, mode_t mode, bool exact_mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  File& file() { return file_; }
  Status write_all(std::span<const std::uint8_t> bytes) { return file_.write_all(bytes); }

  // Flushes the data to the disk, gives the file its real name, and flushes the directory,
  // so that the name survives a crash; with `directories`, the directory's flush is left to
  // it. With `replace` an existing file there is replaced in one step; without it an
  // existing file is an AlreadyExists error and stays as it is.
  Status commit(bool replace, DirectorySync* directories = nullptr);

 private:
  OutputFile(File directory, std::string name, std::string temporary, int pending, File file);
  Status link_unnamed(bool replace);
  Status rename_temporary(bool replace);
  void discard();

  File directory_;
  std::string name_;       // the final name, within directory_
  std::string temporary_;  // the temporary name within directory_, "" while unnamed
  int pending_ = -1;        // the signal cleanup's slot for temporary_, -1 for none
  File file_;
  bool committed_ = false;
};

}  // namespace jx
