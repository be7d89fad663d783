#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace jx {

// What went wrong, in the words a user sees in the detailed form of an error.
enum class ErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  AddrInUse,
  AddrNotAvailable,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  FilesystemLoop,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
  Uncategorized,
};

std::string_view kind_name(ErrorKind kind);

// The kind of an operating-system error number.
ErrorKind kind_of_errno(int code);

// The failure of an operation on a file: an operating-system error, an error with the
// library's own message, or one with a fixed message of the I/O layer.
class Error {
 public:
  static Error os(int code);                                 // errno of the failed call
  static Error custom(std::string message);                  // "Cannot write footer"
  static Error custom(ErrorKind kind, std::string message);  // a library message of a kind
  static Error simple(ErrorKind kind, std::string message);  // "failed to fill whole buffer"

  ErrorKind kind() const { return kind_; }
  std::optional<int> code() const { return code_; }
  const std::string& message() const { return message_; }

  std::string message_form() const;   // No such file or directory (os error 2)
  std::string detailed_form() const;  // Os { code: 2, kind: NotFound, message: "No such ..." }

 private:
  enum class Origin { Os, Custom, Simple };
  Error(Origin origin, ErrorKind kind, std::optional<int> code, std::string message)
      : origin_(origin), kind_(kind), code_(code), message_(std::move(message)) {}

  Origin origin_;
  ErrorKind kind_;
  std::optional<int> code_;
  std::string message_;
};

// The value of an operation that succeeded without one.
struct Success {};

// Thrown by Result::value() on a Result that holds an error, which it carries; what() is the
// error's message form.
class BadResultAccess : public std::exception {
 public:
  explicit BadResultAccess(Error error) : error_(std::move(error)), what_(error_.message_form()) {}
  const Error& error() const { return error_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Error error_;
  std::string what_;
};

// A value or the error that prevented it, used as std::expected<T, Error> is: test it, then
// take the value with *, -> or value(), or the error with error(). value() on an error throws
// BadResultAccess, and so do * and ->, which are checked too.
template <class T>
class [[nodiscard]] Result {
 public:
  // A value made as T makes it, from nothing (so that a Status of {} is a success), from a
  // value of T, or from whatever T is made from, as "text" makes a std::string.
  Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  template <class U = T>
  requires(std::is_constructible_v<T, U> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error>)
      Result(U&& value)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    throw_if_error();
    return std::get<0>(state_);
  }
  T&& value() && {
    throw_if_error();
    return std::get<0>(std::move(state_));
  }
  const T& value() const& {
    throw_if_error();
    return std::get<0>(state_);
  }
  // The value, or `fallback` when the Result holds an error.
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return has_value() ? std::get<0>(std::move(state_)) : static_cast<T>(std::forward<U>(fallback));
  }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  void throw_if_error() const {
    if (!has_value()) throw BadResultAccess(error());
  }

  std::variant<T, Error> state_;
};

using Status = Result<Success>;

}  // namespace jx

// Evaluates a Status or a Result and, when it holds an error, returns that error from the
// enclosing function.
#define JX_TRY(expression)                                       \
  do {                                                           \
    if (auto jx_try_outcome_ = (expression); !jx_try_outcome_) { \
      return jx_try_outcome_.error();                            \
    }                                                            \
  } while (false)
