/*
 * Builds errors of three origins (an errno, the library's own message, and a fixed I/O message)
 * and renders them in a short message form and a detailed form. An errno's kind comes from a fixed
 * table; any errno not in it counts as Uncategorized.
 */
#include "jx/error.h"

#include <cerrno>
#include <cstring>

namespace jx {
namespace {

struct KindOfErrno {
  int code;
  ErrorKind kind;
};

// Searched in order by kind_of_errno, so only the first entry for an errno counts. EPERM and
// EACCES both give PermissionDenied.
constexpr KindOfErrno kKindsOfErrnos[] = {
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
};

// Indexed by the numeric value of an ErrorKind, so this list must keep the enum's exact order and
// count.
constexpr std::string_view kKindNames[] = {
    "NotFound",
    "PermissionDenied",
    "ConnectionRefused",
    "ConnectionReset",
    "AddrInUse",
    "AddrNotAvailable",
    "BrokenPipe",
    "AlreadyExists",
    "WouldBlock",
    "NotADirectory",
    "IsADirectory",
    "DirectoryNotEmpty",
    "ReadOnlyFilesystem",
    "StaleNetworkFileHandle",
    "InvalidInput",
    "InvalidData",
    "TimedOut",
    "WriteZero",
    "StorageFull",
    "NotSeekable",
    "FilesystemQuotaExceeded",
    "FileTooLarge",
    "ResourceBusy",
    "ExecutableFileBusy",
    "Deadlock",
    "CrossesDevices",
    "TooManyLinks",
    "FilesystemLoop",
    "InvalidFilename",
    "ArgumentListTooLong",
    "Interrupted",
    "Unsupported",
    "UnexpectedEof",
    "OutOfMemory",
    "Other",
    "Uncategorized",
};

// Only a double quote and a backslash get a backslash in front; every other character, control
// characters included, is copied as it is.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Relies on the GNU strerror_r, which returns a char pointer that may point into buffer or to a
// static text. The text is copied into the returned string before buffer goes out of scope.
std::string system_description(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace

std::string_view kind_name(ErrorKind kind) { return kKindNames[static_cast<int>(kind)]; }

ErrorKind kind_of_errno(int code) {
  for (const auto& entry : kKindsOfErrnos) {
    if (entry.code == code) return entry.kind;
  }
  return ErrorKind::Uncategorized;
}

Error Error::os(int code) {
  return Error(Origin::Os, kind_of_errno(code), code, system_description(code));
}

// A library message given without a kind counts as Other.
Error Error::custom(std::string message) {
  return Error(Origin::Custom, ErrorKind::Other, std::nullopt, std::move(message));
}

Error Error::custom(ErrorKind kind, std::string message) {
  return Error(Origin::Custom, kind, std::nullopt, std::move(message));
}

Error Error::simple(ErrorKind kind, std::string message) {
  return Error(Origin::Simple, kind, std::nullopt, std::move(message));
}

// Only os() makes an Os error, and it always stores the code, so reading *code_ here is sound.
std::string Error::message_form() const {
  if (origin_ == Origin::Os) return message_ + " (os error " + std::to_string(*code_) + ")";
  return message_;
}

// Os gives the code, kind and quoted system text. Custom gives, say, Custom { kind: Other, error:
// "Cannot write footer" }. Simple breaks out of the switch to the last form, say Error { kind:
// UnexpectedEof, message: "failed to fill whole buffer" }.
std::string Error::detailed_form() const {
  const std::string kind(kind_name(kind_));
  switch (origin_) {
    case Origin::Os:
      return "Os { code: " + std::to_string(*code_) + ", kind: " + kind +
             ", message: " + quoted(message_) + " }";
    case Origin::Custom:
      return "Custom { kind: " + kind + ", error: " + quoted(message_) + " }";
    case Origin::Simple:
      break;
  }
  return "Error { kind: " + kind + ", message: " + quoted(message_) + " }";
}

}  // namespace jx
