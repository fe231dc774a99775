/*
 * Exports a scan tree as a CSV and an HTML report in one folder, and separately answers the paths
 * its ranking lists. Both entry points find the tree by epoch and read it under its lock. The
 * export streams the CSV through a buffered sink while holding that lock, but only builds the HTML
 * as text there and writes it after release. The CSV goes first, so a failure in it returns before
 * an HTML file is opened.
 */
#include "commands/export.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/logging.h"
#include "report/report.h"

namespace quarrow::commands {

namespace {

std::string os_error(int err) {
  return base::errno_text(err);
}

// write() may take only part of the data: if 4096 of 10000 bytes go out, the next round offers the
// remaining 5904. An interrupted call is retried from the same place. `err` is set only when this
// returns false.
bool write_all(int fd, const char* data, size_t len, int& err) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// mkdir -p: a fresh account has no Documents folder until something makes
// one. 0755 as the desktop's own folders are, before the umask. Failures are
// left for the CSV's open() to report with its own error text.
void make_folders(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) == 0) return;
  // The search starts at 1 so that the leading "/" gives no empty prefix. "/home/u/Documents"
  // tries "/home", "/home/u", then the whole path, once find() returns npos.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

// An 8192-byte buffered file writer: big trees give millions of short lines.
class FileSink final : public report::CsvSink {
 public:
  static constexpr size_t CAPACITY = 8192;
  // The sink owns `fd` from here on; close() or the destructor releases it.
  explicit FileSink(int fd) : fd_(fd) { buf_.reserve(CAPACITY); }

  Result<void> write(std::string_view bytes) override {
    // Flushing first keeps the buffer within its reserved size: with 8000 bytes held, 300 more
    // would make 8300, so the 8000 go out and the 300 start afresh.
    if (buf_.size() + bytes.size() > CAPACITY) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    // The buffer is already empty here, since anything held would have pushed the sum over
    // CAPACITY, so writing directly keeps the order.
    if (bytes.size() >= CAPACITY) {
      int err = 0;
      if (!write_all(fd_, bytes.data(), bytes.size(), err)) return fail(os_error(err));
      return {};
    }
    buf_.append(bytes);
    return {};
  }

  Result<void> flush() {
    int err = 0;
    bool ok = write_all(fd_, buf_.data(), buf_.size(), err);
    // Cleared even after a failure, so that the flush in close() does not send the same bytes
    // twice.
    buf_.clear();
    if (!ok) return fail(os_error(err));
    return {};
  }

  // Flushes and closes; the first error wins.
  Result<void> close() {
    auto flushed = flush();
    const bool closed = ::close(fd_) == 0;
    const int close_errno = errno;
    // Keeps the destructor from closing a descriptor number that may since have been reused.
    fd_ = -1;
    if (!flushed) return flushed;
    if (!closed) return fail(os_error(close_errno));
    return {};
  }

  // Covers early exits only: bytes still buffered are dropped, not flushed.
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
  std::string buf_;
};

}  // namespace

Result<nlohmann::ordered_json> export_report(TreeState& trees, uint64_t epoch,
                                             const std::string& lang,
                                             const std::string& documents_dir,
                                             const base::logging::DateTime& now, bool by_disk,
                                             const report::Verdicts& verdicts) {
  // One stamp serves both names, so the two files pair up; an export with an equal stamp
  // overwrites them.
  const std::string stamp = report::file_stamp(now);
  std::string base = documents_dir;
  if (base.empty() || base.back() != '/') base += '/';
  const std::string html_path = base + "Quarrow-Report-" + stamp + ".html";
  const std::string csv_path = base + "Quarrow-Report-" + stamp + ".csv";

  std::string html;
  uint64_t dirs = 0, unreadable = 0;
  const auto by = by_disk ? report::SizeBy::Disk : report::SizeBy::Bytes;
  {
    auto found = tree_of(trees, epoch);
    if (!found) return found.failure();
    auto& shared = *found.value();
    std::lock_guard tree_lock(shared.lock);
    const auto& tree = shared.tree;

    auto summary = report::summarize(tree, by);
    auto rows = report::top_dirs(tree, report::TOP_DIRS, by);
    dirs = summary.dirs;
    unreadable = summary.denied + summary.timed_out;

    make_folders(documents_dir);
    int fd = ::open(csv_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail<ErrorCode::CsvCreate>(csv_path, os_error(errno));
    FileSink sink(fd);
    auto written = report::write_csv(tree, sink);
    // The last buffer is where a full disk usually shows up; reporting it is
    // the difference between an export and a silently truncated one.
    auto closed = sink.close();
    // Checked before `closed`, because a close after a failed write can succeed on an emptied
    // buffer.
    if (!written) return fail<ErrorCode::CsvWrite>(csv_path, written.error());
    if (!closed) return fail<ErrorCode::CsvWrite>(csv_path, closed.error());

    html = report::build_html(summary, rows, report::lang_from(lang), report::generated_text(now),
                              by, verdicts);
  }

  int fd = ::open(html_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail<ErrorCode::HtmlWrite>(html_path, os_error(errno));
  int werr = 0;
  bool ok = write_all(fd, html.data(), html.size(), werr);
  // A close error counts only if the writing succeeded, so `werr` keeps the first failure.
  if (::close(fd) != 0 && ok) {
    ok = false;
    werr = errno;
  }
  if (!ok) return fail<ErrorCode::HtmlWrite>(html_path, os_error(werr));

  QLOG_INFO("brelt::commands", "report exported html={} csv={} dirs={} unreadable={}", html_path,
            csv_path, dirs, unreadable);
  return html_path;
}

Result<nlohmann::ordered_json> report_rows(TreeState& trees, uint64_t epoch, bool by_disk) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  auto& shared = *found.value();
  std::lock_guard tree_lock(shared.lock);
  const auto by = by_disk ? report::SizeBy::Disk : report::SizeBy::Bytes;
  // The same calls as in export_report, so an equal `by_disk` ranks the folders alike.
  const auto summary = report::summarize(shared.tree, by);
  const auto rows = report::top_dirs(shared.tree, report::TOP_DIRS, by);
  nlohmann::ordered_json out;
  out["epoch"] = epoch;
  out["paths"] = report::listed_paths(summary, rows);
  return out;
}

}  // namespace quarrow::commands
