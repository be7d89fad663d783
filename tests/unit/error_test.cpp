/*
 * These tests cover the library's error layer. They check how errno values map to error kinds and
 * what name each kind prints. They check the two printed forms of an Error built by os, custom or
 * simple, and which errors carry an OS code. They also check that Result and Status behave like
 * std::expected: a Result converts from either a value or an Error, and reading the value of an
 * error throws a BadResultAccess that carries the error.
 */
#include "jx/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace jx {
namespace {

// Every row of the library's errno table, and a number outside it.
TEST(ErrorTest, ErrnoTableGivesKinds) {
  // One expected pair per row, so the whole errno table is checked by the single loop below.
  struct Row {
    int code;
    ErrorKind kind;
  };
  const Row rows[] = {
      {EPERM, ErrorKind::PermissionDenied},
      {EACCES, ErrorKind::PermissionDenied},
      {ENOENT, ErrorKind::NotFound},
      {EINTR, ErrorKind::Interrupted},
      {E2BIG, ErrorKind::ArgumentListTooLong},
      {EAGAIN, ErrorKind::WouldBlock},
      {ENOMEM, ErrorKind::OutOfMemory},
      {EBUSY, ErrorKind::ResourceBusy},
      {EEXIST, ErrorKind::AlreadyExists},
      {EXDEV, ErrorKind::CrossesDevices},
      {ENOTDIR, ErrorKind::NotADirectory},
      {EISDIR, ErrorKind::IsADirectory},
      {EINVAL, ErrorKind::InvalidInput},
      {ETXTBSY, ErrorKind::ExecutableFileBusy},
      {EFBIG, ErrorKind::FileTooLarge},
      {ENOSPC, ErrorKind::StorageFull},
      {ESPIPE, ErrorKind::NotSeekable},
      {EROFS, ErrorKind::ReadOnlyFilesystem},
      {EMLINK, ErrorKind::TooManyLinks},
      {EPIPE, ErrorKind::BrokenPipe},
      {EDEADLK, ErrorKind::Deadlock},
      {ENAMETOOLONG, ErrorKind::InvalidFilename},
      {ENOSYS, ErrorKind::Unsupported},
      {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
      {ELOOP, ErrorKind::FilesystemLoop},
      {EADDRINUSE, ErrorKind::AddrInUse},
      {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable},
      {ECONNRESET, ErrorKind::ConnectionReset},
      {ETIMEDOUT, ErrorKind::TimedOut},
      {ECONNREFUSED, ErrorKind::ConnectionRefused},
      {ESTALE, ErrorKind::StaleNetworkFileHandle},
      {EDQUOT, ErrorKind::FilesystemQuotaExceeded},
      {EIO, ErrorKind::Uncategorized},
  };
  for (const Row& row : rows) {
    // All rows share one EXPECT_EQ, so the trace prints the errno number of whichever row fails.
    SCOPED_TRACE(row.code);
    EXPECT_EQ(kind_of_errno(row.code), row.kind);
  }
}

// Every kind, by the name the detailed form prints.
TEST(ErrorTest, KindsHaveTheirNames) {
  // Each kind is paired with the exact text that appears after "kind: " in the detailed forms
  // tested below.
  struct Row {
    ErrorKind kind;
    const char* name;
  };
  const Row rows[] = {
      {ErrorKind::NotFound, "NotFound"},
      {ErrorKind::PermissionDenied, "PermissionDenied"},
      {ErrorKind::ConnectionRefused, "ConnectionRefused"},
      {ErrorKind::ConnectionReset, "ConnectionReset"},
      {ErrorKind::AddrInUse, "AddrInUse"},
      {ErrorKind::AddrNotAvailable, "AddrNotAvailable"},
      {ErrorKind::BrokenPipe, "BrokenPipe"},
      {ErrorKind::AlreadyExists, "AlreadyExists"},
      {ErrorKind::WouldBlock, "WouldBlock"},
      {ErrorKind::NotADirectory, "NotADirectory"},
      {ErrorKind::IsADirectory, "IsADirectory"},
      {ErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty"},
      {ErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem"},
      {ErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle"},
      {ErrorKind::InvalidInput, "InvalidInput"},
      {ErrorKind::InvalidData, "InvalidData"},
      {ErrorKind::TimedOut, "TimedOut"},
      {ErrorKind::WriteZero, "WriteZero"},
      {ErrorKind::StorageFull, "StorageFull"},
      {ErrorKind::NotSeekable, "NotSeekable"},
      {ErrorKind::FilesystemQuotaExceeded, "FilesystemQuotaExceeded"},
      {ErrorKind::FileTooLarge, "FileTooLarge"},
      {ErrorKind::ResourceBusy, "ResourceBusy"},
      {ErrorKind::ExecutableFileBusy, "ExecutableFileBusy"},
      {ErrorKind::Deadlock, "Deadlock"},
      {ErrorKind::CrossesDevices, "CrossesDevices"},
      {ErrorKind::TooManyLinks, "TooManyLinks"},
      {ErrorKind::FilesystemLoop, "FilesystemLoop"},
      {ErrorKind::InvalidFilename, "InvalidFilename"},
      {ErrorKind::ArgumentListTooLong, "ArgumentListTooLong"},
      {ErrorKind::Interrupted, "Interrupted"},
      {ErrorKind::Unsupported, "Unsupported"},
      {ErrorKind::UnexpectedEof, "UnexpectedEof"},
      {ErrorKind::OutOfMemory, "OutOfMemory"},
      {ErrorKind::Other, "Other"},
      {ErrorKind::Uncategorized, "Uncategorized"},
  };
  // No trace is needed here: a failure prints both the got and expected names, which identify the
  // row.
  for (const Row& row : rows) EXPECT_EQ(kind_name(row.kind), row.name);
}

// The message form of an OS error is the system text followed by "(os error N)". The detailed form
// names the variant (Os, Custom or Error) and quotes the message; the last row shows that inner
// quotes are escaped with a backslash.
TEST(ErrorTest, PrintedForms) {
  struct Row {
    Error error;
    const char* message_form;
    const char* detailed_form;
  };
  // Error::custom given only a message takes kind Other, as its row's detailed form shows; the
  // next row names its kind explicitly.
  const Row rows[] = {
      {Error::os(ENOENT), "No such file or directory (os error 2)",
       R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {Error::os(EEXIST), "File exists (os error 17)",
       R"(Os { code: 17, kind: AlreadyExists, message: "File exists" })"},
      {Error::custom("Cannot write footer"), "Cannot write footer",
       R"(Custom { kind: Other, error: "Cannot write footer" })"},
      {Error::custom(ErrorKind::InvalidData, "stream is truncated or corrupted"),
       "stream is truncated or corrupted",
       R"(Custom { kind: InvalidData, error: "stream is truncated or corrupted" })"},
      {Error::simple(ErrorKind::UnexpectedEof, "failed to fill whole buffer"),
       "failed to fill whole buffer",
       R"(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })"},
      {Error::simple(ErrorKind::WriteZero, "a \"quoted\" word"), "a \"quoted\" word",
       R"(Error { kind: WriteZero, message: "a \"quoted\" word" })"},
  };
  for (const Row& row : rows) {
    // The expected message form labels a failing row, since every row's message differs.
    SCOPED_TRACE(row.message_form);
    EXPECT_EQ(row.error.message_form(), row.message_form);
    EXPECT_EQ(row.error.detailed_form(), row.detailed_form);
  }
}

TEST(ErrorTest, OsErrorKeepsItsCode) {
  // An OS error keeps the errno it was built from and derives its kind through the same table as
  // kind_of_errno.
  const Error error = Error::os(EISDIR);
  EXPECT_EQ(error.code(), EISDIR);
  EXPECT_EQ(error.kind(), ErrorKind::IsADirectory);
  // code() is an optional that is empty for errors not made from an errno.
  EXPECT_FALSE(Error::custom("x").code().has_value());
}

TEST(ResultTest, HoldsValueOrError) {
  // A Result converts implicitly from a plain value here and from an Error two lines on, with no
  // wrapping call.
  Result<int> value = 7;
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value.value(), 7);
  Result<int> failed = Error::os(ENOENT);
  // Converting to bool tests for a value, so an error Result is false.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(value.value_or(3), 7);
  EXPECT_EQ(failed.value_or(3), 3);
  // For Result<std::string>, a const char* fallback is converted to the value type.
  EXPECT_EQ(Result<std::string>(Error::custom("x")).value_or("fallback"), "fallback");
}

// Taking the value of an error throws the error itself, as std::expected does.
// A Result is made as std::expected is: a Status of {} succeeds, and a value comes from
// whatever makes one.
TEST(ResultTest, ValuesComeFromWhatMakesThem) {
  // A Status built from {} counts as success.
  const Status success = {};
  EXPECT_TRUE(success);
  // The lambda's declared return type makes the const char* literal convert to
  // Result<std::string>, and makes the Error in the next lambda convert to the error side.
  const auto text = []() -> Result<std::string> { return "text"; }();
  EXPECT_EQ(*text, "text");
  const auto failed = []() -> Result<std::string> { return Error::os(ENOENT); }();
  EXPECT_EQ(failed.error().code(), ENOENT);
}

TEST(ResultTest, TheValueOfAnErrorThrowsThatError) {
  Result<std::string> failed = Error::os(EACCES);
  try {
    // The cast discards the value, so only whether value() throws matters.
    static_cast<void>(failed.value());
    // Reached only if value() returned instead of throwing.
    FAIL() << "value() of an error returned";
  } catch (const BadResultAccess& thrown) {
    EXPECT_EQ(thrown.error().kind(), ErrorKind::PermissionDenied);
    // what() gives the error's message form, here for EACCES.
    EXPECT_STREQ(thrown.what(), "Permission denied (os error 13)");
  }
  // Both operator-> and operator* on an rvalue also throw when the Result holds an error.
  EXPECT_THROW(static_cast<void>(failed->size()), BadResultAccess);
  EXPECT_THROW(static_cast<void>(*std::move(failed)), BadResultAccess);
}

}  // namespace
}  // namespace jx
