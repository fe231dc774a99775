// The system's text for an errno value ("No such file or directory"), as the
// pages and the log show it. strerror() may hand every thread the same
// buffer; this takes the reentrant form, which glibc and macOS spell
// differently (GNU returns the text, XSI fills the buffer), so both are
// accepted.
#pragma once

#include <string.h>

#include <string>

namespace quarrow::base {

namespace detail {
inline const char* strerror_text(int rc, const char* buf) {  // XSI
  return rc == 0 ? buf : "Unknown error";
}
inline const char* strerror_text(const char* text, const char*) {  // GNU
  return text;
}
}  // namespace detail

inline std::string errno_text(int errnum) {
  char buf[256] = "";
  return detail::strerror_text(::strerror_r(errnum, buf, sizeof buf), buf);
}

}  // namespace quarrow::base
