#include "jx/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace jx {
namespace {

TEST(IoErrorTest, ErrnoTableGivesKindNames) {
  struct Row {
    int code;
    const char* kind;
  };
  const Row rows[] = {
      {ENOENT, "NotFound"},          {EACCES, "PermissionDenied"},
      {EPERM, "PermissionDenied"},   {EEXIST, "AlreadyExists"},
      {EINTR, "Interrupted"},        {EINVAL, "InvalidInput"},
      {EISDIR, "IsADirectory"},      {ENOTDIR, "NotADirectory"},
      {EROFS, "ReadOnlyFilesystem"}, {ENOSPC, "StorageFull"},
      {EFBIG, "FileTooLarge"},       {EPIPE, "BrokenPipe"},
      {ESPIPE, "NotSeekable"},       {ENAMETOOLONG, "InvalidFilename"},
      {ELOOP, "FilesystemLoop"},     {EDQUOT, "FilesystemQuotaExceeded"},
      {EAGAIN, "WouldBlock"},        {ENOMEM, "OutOfMemory"},
      {EIO, "Uncategorized"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(kind_name(kind_of_errno(row.code)), row.kind);
  }
}

TEST(IoErrorTest, PrintedForms) {
  struct Row {
    Error error;
    const char* message_form;
    const char* detailed_form;
  };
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
    SCOPED_TRACE(row.message_form);
    EXPECT_EQ(row.error.message_form(), row.message_form);
    EXPECT_EQ(row.error.detailed_form(), row.detailed_form);
  }
}

TEST(IoErrorTest, OsErrorKeepsItsCode) {
  const Error error = Error::os(EISDIR);
  EXPECT_EQ(error.code(), EISDIR);
  EXPECT_EQ(error.kind(), ErrorKind::IsADirectory);
  EXPECT_FALSE(Error::custom("x").code().has_value());
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> value = 7;
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value.value(), 7);
  Result<int> failed = Error::os(ENOENT);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(value.value_or(3), 7);
  EXPECT_EQ(failed.value_or(3), 3);
  EXPECT_EQ(Result<std::string>(Error::custom("x")).value_or("fallback"), "fallback");
}

// Taking the value of an error throws the error itself, as std::expected does.
TEST(ResultTest, TheValueOfAnErrorThrowsThatError) {
  Result<std::string> failed = Error::os(EACCES);
  try {
    static_cast<void>(failed.value());
    FAIL() << "value() of an error returned";
  } catch (const BadResultAccess& thrown) {
    EXPECT_EQ(thrown.error().kind(), ErrorKind::PermissionDenied);
    EXPECT_STREQ(thrown.what(), "Permission denied (os error 13)");
  }
  EXPECT_THROW(static_cast<void>(failed->size()), BadResultAccess);
  EXPECT_THROW(static_cast<void>(*std::move(failed)), BadResultAccess);
}

}  // namespace
}  // namespace jx
