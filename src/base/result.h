// Errors as values, the one error shape at every boundary of the program: an
// operation answers either its value or an error: the exact text that the
// log keeps and the page may show, and its code (base/error_codes.h), which
// the page maps to a localized message. Errors the page tells apart are
// made with fail<ErrorCode::...>(details...), every other with fail(text).
// Nothing expected (a missing path, a refused call, a network, signature or
// disk failure) is thrown across a boundary; only a fault of the program
// itself ends it (base/logging.h, fatal).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error_codes.h"
#include "base/format.h"

namespace quarrow {

struct Error {
  std::string message;
  ErrorCode code = ErrorCode::Other;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  // Whatever a T is made from (a JSON result from nullptr, a bool or a
  // string) is a value, never an error: errors are spelled fail(...).
  // U is never a Result (see the constraint), so copying and moving still
  // pick their own constructors.
  // NOLINTBEGIN(bugprone-forwarding-reference-overload)
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // NOLINTEND(bugprone-forwarding-reference-overload)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  // By value: `for (auto& x : f().value().items)` must not outlive f()'s
  // result, which a reference into it would.
  T value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorCode error_code() const { return std::get<1>(v_).code; }
  // The error whole, to hand on with its code: `if (!r) return r.failure();`
  const Error& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorCode error_code() const { return error_.code; }
  const Error& failure() const { return error_; }

 private:
  bool failed_ = false;
  Error error_;
};

// An error without a code of its own (`other`).
inline Error fail(std::string message) {
  return Error{std::move(message)};
}

// An error of the table, its details filled into the table's text in order;
// a call with more or fewer details than the text has places does not build.
template <ErrorCode C, class... Details>
Error fail(const Details&... details) {
  static_assert(C != ErrorCode::Other, "an error without a code is fail(text)");
  static_assert(error_code_details(C) == sizeof...(Details),
                "one detail for each {} of the code's text");
  return Error{base::format(error_code_text(C), details...), C};
}

}  // namespace quarrow
