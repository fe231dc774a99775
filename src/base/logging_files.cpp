// Log files on disk: the clean-up of old dated files, the daily file the
// writer appends to, and the queue that keeps callers off the disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/logging_internal.h"

namespace quarrow::base::logging::detail {
namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

// Decimal digits only (at least one); any number of leading zeros. Values
// past `max` fail, which also keeps long digit strings from overflowing.
std::optional<int64_t> parse_decimal(std::string_view s, int64_t max) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > max) return std::nullopt;
  }
  return v;
}

std::string join(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

std::optional<int64_t> dated_file_day(std::string_view name) {
  if (!valid_utf8(name)) return std::nullopt;
  const size_t dot = name.rfind('.');
  std::string_view date = dot == std::string_view::npos ? name : name.substr(dot + 1);

  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const size_t dash = date.find('-');
    if (i < 2) {
      if (dash == std::string_view::npos) return std::nullopt;
      parts[i] = date.substr(0, dash);
      date = date.substr(dash + 1);
    } else {
      if (dash != std::string_view::npos) return std::nullopt;
      parts[i] = date;
    }
  }

  // A "-" sign cannot reach here (it would make a fourth part), so only "+".
  std::string_view year_text = parts[0];
  if (!year_text.empty() && year_text.front() == '+') year_text.remove_prefix(1);
  const auto year = parse_decimal(year_text, 9999);
  const auto month = parse_decimal(parts[1], 12);
  const auto day = parse_decimal(parts[2], 31);
  if (!year || !month || !day || *year < 1 || *month < 1 || *day < 1) return std::nullopt;
  return days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

void prune_dated_files(const std::string& dir, int64_t today) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    const auto day = dated_file_day(name);
    // unlink() rather than remove(): a directory that happens to carry a date
    // is not ours to delete.
    if (day && today - *day > KEEP_DAYS) ::unlink(it->path().c_str());
  }
}

// ---- RollingFile -------------------------------------------------------------

RollingFile::RollingFile(std::string dir, std::string file_prefix, std::function<int64_t()> now)
    : dir_(std::move(dir)), file_prefix_(std::move(file_prefix)), now_(std::move(now)) {}

RollingFile::~RollingFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RollingFile::open_for(const std::string& date) {
  if (fd_ >= 0 && date == date_) return true;
  const std::string path = join(dir_, file_prefix_ + "." + date);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT) {
    // The folder was removed while we ran (a user clearing old logs): put it
    // back rather than losing every line until the next start.
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) return false;  // keep the old file, if any; retried next batch
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  date_ = date;
  return true;
}

void RollingFile::write(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  open_for(utc_date(now_()));
  if (fd_ < 0) return;
  std::string chunk;
  for (const auto& l : lines) chunk += l;
  const char* p = chunk.data();
  size_t left = chunk.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // disk full or gone: these lines are lost, later ones retry
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// ---- AsyncWriter -------------------------------------------------------------

AsyncWriter::AsyncWriter(size_t capacity, Sink sink) : capacity_(capacity), sink_(std::move(sink)) {
  thread_ = std::thread([this] { run(); });
}

AsyncWriter::~AsyncWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool AsyncWriter::push(std::string line) {
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    queue_.push_back(std::move(line));
    ++accepted_;
  }
  wake_.notify_one();
  return true;
}

bool AsyncWriter::flush(std::chrono::milliseconds max_wait) {
  if (std::this_thread::get_id() == thread_.get_id()) return false;
  std::unique_lock lock(mu_);
  const uint64_t target = accepted_;
  return done_cv_.wait_for(lock, max_wait, [&] { return written_ >= target; });
}

uint64_t AsyncWriter::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

void AsyncWriter::run() {
  std::vector<std::string> batch;
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    lock.unlock();
    sink_(batch);
    const size_t n = batch.size();
    batch.clear();
    lock.lock();
    written_ += n;
    done_cv_.notify_all();
  }
}

}  // namespace quarrow::base::logging::detail
