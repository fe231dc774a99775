#include "host/output.h"

#include <cstdio>

#include "base/logging.h"

namespace quarrow::host {

void Output::line(const std::string& text) {
  std::lock_guard lk(mu_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Output::line(std::string_view head, std::string_view body, std::string_view tail) {
  std::lock_guard lk(mu_);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fwrite(tail.data(), 1, tail.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Output::exit_after_flush(int code) {
  // Taking the lock waits out a line being written on another thread; it is
  // never released, so nothing else starts a line behind the exit.
  mu_.lock();
  // The log writer dies with the process: a line logged just before the end
  // (a page's last debug_log) would otherwise be lost most of the time.
  base::logging::exit_process(code);
}

}  // namespace quarrow::host
