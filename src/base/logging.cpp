// Process-wide logger: init(), the subscriber, emit() and the fatal paths.
//
// Everything set by init() is published once through atomics and never
// changed or freed afterwards, so readers on any thread take no lock. The
// writer thread lives until the process ends. exit() and the fatal paths wait
// up to a second for queued lines; _Exit() and signals do not.
#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include "base/logging_internal.h"

namespace quarrow::base::logging {
namespace {

constexpr std::string_view kLoggingTarget = "brelt::logging";

struct Subscriber {
  detail::Filter filter;
  int offset_seconds;  // read once at init: a DST switch mid-run is not followed
  detail::AsyncWriter* writer;
};

std::atomic<const Subscriber*> g_subscriber{nullptr};
std::atomic<bool> g_initialized{false};

// Leaked like the subscriber: threads may still log while exit() runs the
// static destructors.
std::once_flag g_dir_once;
const std::string* g_dir = nullptr;
std::atomic<bool> g_dir_set{false};

void (*g_before_write)() = nullptr;

std::once_flag g_prune_once;
std::once_flag g_subscriber_once;
std::once_flag g_hook_once;
std::terminate_handler g_previous_terminate = nullptr;

// Guards against a fatal path re-entering itself on the same thread (for
// example a throw from inside the logging it does).
thread_local bool t_in_fatal = false;

void write_stderr(const std::string& text) {
  // One write() so that lines from several threads do not interleave.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Build paths are long and say nothing to someone reading a user's log; keep
// the part from the source tree on.
std::string_view short_file(std::string_view file) {
  const size_t at = file.rfind("/src/");
  return at == std::string_view::npos ? file : file.substr(at + 1);
}

std::string demangled(const std::type_info* type) {
  if (type == nullptr) return "unknown type";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type->name();
  std::free(name);
  return out;
}

std::string describe_current_exception() {
  const std::exception_ptr ep = std::current_exception();
  if (!ep) return "terminate called without an active exception";
  const std::string type = demangled(abi::__cxa_current_exception_type());
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return "uncaught " + type + ": " + e.what();
  } catch (...) {
    return "uncaught " + type;
  }
}

void wait_for_file() {
  if (const Subscriber* s = g_subscriber.load(std::memory_order_acquire))
    s->writer->flush(std::chrono::milliseconds(detail::EXIT_FLUSH_MS));
}

void on_terminate() {
  if (!t_in_fatal) {
    t_in_fatal = true;
    // An uncaught exception carries no source location.
    log(Level::Error, kLoggingTarget, "panic: <unknown location>: " + describe_current_exception());
    wait_for_file();
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void create_empty_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

Level level_from_word(std::string_view word) {
  if (word == "WARN") return Level::Warn;
  if (word == "ERROR") return Level::Error;
  return Level::Info;
}

}  // namespace

void init(const std::string& directory, const std::string& directive, const std::string& prefix) {
  std::call_once(g_dir_once, [&] {
    g_dir = new std::string(directory);
    g_dir_set.store(true, std::memory_order_release);
  });

  std::error_code ec;
  std::filesystem::create_directories(directory, ec);  // 0777 before umask; failure ignored

  g_initialized.store(true, std::memory_order_release);

  const DateTime today_local = local_now();
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", today_local.year, today_local.month,
                today_local.day);
  create_empty_file((std::filesystem::path(directory) / (prefix + ".log." + date)).string());

  std::call_once(g_prune_once, [&] {
    const int64_t now = detail::now_unix_ms();
    const int64_t today = now < 0 ? 0 : now / 86'400'000;
    detail::prune_dated_files(directory, today);
  });

  // The first subscriber stays; a later init() does not start a second writer
  // thread that nothing would ever use.
  std::call_once(g_subscriber_once, [&] {
    auto file =
        std::make_shared<detail::RollingFile>(directory, prefix + ".log", &detail::now_unix_ms);
    detail::AsyncWriter* writer = nullptr;
    try {
      writer = new detail::AsyncWriter(detail::QUEUE_CAPACITY,
                                       [file](const std::vector<std::string>& batch) {
                                         if (g_before_write) g_before_write();
                                         file->write(batch);
                                       });
    } catch (const std::system_error&) {
      fatal("failed to spawn thread");
    }
    const int offset = detail::local_offset_at(detail::now_unix_ms());
    // Leaked on purpose: loggers on other threads may run until _exit.
    g_subscriber.store(new Subscriber{detail::Filter::parse(directive), offset, writer},
                       std::memory_order_release);
    // Lines logged just before a normal exit ("app exit" among them) would
    // otherwise die in the queue with the process.
    std::atexit(wait_for_file);
  });

  // Installing twice would make our own handler its own "previous" one.
  std::call_once(g_hook_once, [] { g_previous_terminate = std::set_terminate(&on_terminate); });

  emit("INFO", "app start version=0.9.11");
}

void emit(std::string_view level_word, std::string_view message) {
  if (!initialized()) write_stderr(detail::format_console_line(local_now(), level_word, message));
  log(level_from_word(level_word), kLoggingTarget, message);
}

DateTime local_now() {
  const int64_t now = detail::now_unix_ms();
  return detail::to_datetime(now, detail::local_offset_at(now));
}

std::optional<std::string> log_dir() {
  if (!g_dir_set.load(std::memory_order_acquire)) return std::nullopt;
  return *g_dir;
}

bool initialized() {
  return g_initialized.load(std::memory_order_acquire);
}

bool enabled(Level level, std::string_view target) {
  const Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  return s != nullptr && s->filter.enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
  const Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  if (s == nullptr || !s->filter.enabled(level, target)) return;
  const DateTime t = detail::to_datetime(detail::now_unix_ms(), s->offset_seconds);
  s->writer->push(detail::format_line(t, level, target, message));
}

void fatal(std::string_view message, SourceLocation where) {
  const std::string location = std::string(short_file(where.file_name())) + ":" +
                               std::to_string(where.line()) + ":" + std::to_string(where.column());
  if (!t_in_fatal) {
    t_in_fatal = true;
    log(Level::Error, kLoggingTarget, "panic: " + location + ": " + std::string(message));
    wait_for_file();
  }
  std::fflush(stdout);
  write_stderr("fatal error at " + detail::escape_message(location + ": " + std::string(message)) +
               "\n");
  // _Exit, not exit: other threads keep running and may still use objects
  // that static destructors would tear down under them.
  std::_Exit(101);
}

void detail::set_before_write_hook(void (*hook)()) {
  g_before_write = hook;
}

bool flush(int max_wait_ms) {
  if (const Subscriber* s = g_subscriber.load(std::memory_order_acquire))
    return s->writer->flush(std::chrono::milliseconds(max_wait_ms));
  return true;
}

void exit_process(int code) {
  wait_for_file();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace quarrow::base::logging
