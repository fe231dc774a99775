/*
 * Supplies an export's text through one read call, whatever its source or compression. A Raw
 * source hands bytes to Stream, which buffers them, identifies the format from the first chunk and
 * then sends every read to the plain, gzip or zstd path. The span from at_ to len_ in the buffer
 * is raw data not yet used, and all three paths share it. A result of 0 means the end of the text,
 * so the decoders loop when a step yields no output. Each Stream owns its source and its decoder
 * state.
 */
#include "exchange/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/errno_text.h"
#include "base/format.h"
#include "exchange/errors.h"

namespace quarrow::exchange {

Compression sniff(std::string_view b) {
  // The casts matter where char is signed: 0x8b would otherwise compare as -117 and never match.
  // Input too short for a signature counts as plain.
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1f &&
      static_cast<unsigned char>(b[1]) == 0x8b)
    return Compression::gzip;
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0x28 &&
      static_cast<unsigned char>(b[1]) == 0xb5 && static_cast<unsigned char>(b[2]) == 0x2f &&
      static_cast<unsigned char>(b[3]) == 0xfd)
    return Compression::zstd;
  return Compression::none;
}

namespace {

constexpr size_t RAW_CHUNK = size_t{256} * 1024;

// Where the raw bytes come from.
class Raw {
 public:
  virtual ~Raw() = default;
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

// Owns the descriptor and closes it once, which is why copying is ruled out.
class FdRaw final : public Raw {
 public:
  explicit FdRaw(int fd) : fd_(fd) {}
  ~FdRaw() override { ::close(fd_); }
  FdRaw(const FdRaw&) = delete;
  FdRaw& operator=(const FdRaw&) = delete;
  Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      // A signal that interrupts the read before any data arrives is no failure, so the read is
      // tried again.
      if (errno == EINTR) continue;
      return fail(base::format(text::READ_FAILED, base::errno_text(errno)));
    }
  }

 private:
  int fd_;
};

class MemRaw final : public Raw {
 public:
  explicit MemRaw(std::string b) : bytes_(std::move(b)) {}
  Result<size_t> read(char* buf, size_t n) override {
    // at_ never passes the size, so the subtraction cannot wrap; once all is read it gives 0, the
    // end mark.
    const size_t k = std::min(n, bytes_.size() - at_);
    std::memcpy(buf, bytes_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Reads the raw bytes in chunks, and decodes them by what the first chunk
// says they are.
class Stream final : public Input {
 public:
  Stream(std::unique_ptr<Raw> raw, uint64_t total) : raw_(std::move(raw)), total_(total) {}
  ~Stream() override {
    // inflateEnd may only run on a stream that inflateInit2 has set up, and most inputs need not
    // be gzip.
    if (z_ready_) inflateEnd(&z_);
    if (zstd_) ZSTD_freeDStream(zstd_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  uint64_t raw_read() const override { return raw_read_; }
  uint64_t total() const override { return total_; }

  Result<size_t> read(char* out, size_t n) override {
    if (!started_) {
      started_ = true;
      // Enough bytes to tell the formats apart, even from a pipe that
      // hands them over one at a time.
      while (len_ < 4) {
        auto more = fill();
        if (!more) return fail(more.error());
        // A source shorter than 4 bytes ends the loop here and is judged by what it has.
        if (more.value() == 0) break;
      }
      kind_ = sniff(std::string_view(buf_.data() + at_, len_ - at_));
      if (kind_ == Compression::gzip) {
        std::memset(&z_, 0, sizeof z_);
        // 15 + 16: a gzip wrapper, not a bare zlib stream.
        if (inflateInit2(&z_, 15 + 16) != Z_OK)
          return fail(base::format(text::DECOMPRESS_FAILED, "zlib"));
        z_ready_ = true;
      } else if (kind_ == Compression::zstd) {
        zstd_ = ZSTD_createDStream();
        if (!zstd_ || ZSTD_isError(ZSTD_initDStream(zstd_)))
          return fail(base::format(text::DECOMPRESS_FAILED, "zstd"));
      }
    }
    switch (kind_) {
      case Compression::none:
        return read_plain(out, n);
      case Compression::gzip:
        return read_gzip(out, n);
      case Compression::zstd:
        return read_zstd(out, n);
    }
    return size_t{0};
  }

 private:
  // Appends raw bytes after those not yet used; 0 at the end of input.
  Result<size_t> fill() {
    if (at_ > 0 && at_ == len_) at_ = len_ = 0;
    // Makes room for a full chunk behind the unused bytes, moving them to the front before
    // growing. If a pipe first gives 3 bytes, the next call needs 262147 and enlarges the buffer
    // from 262144.
    if (buf_.size() < len_ + RAW_CHUNK) {
      if (at_ > 0) {
        std::memmove(buf_.data(), buf_.data() + at_, len_ - at_);
        len_ -= at_;
        at_ = 0;
      }
      if (buf_.size() < len_ + RAW_CHUNK) buf_.resize(len_ + RAW_CHUNK);
    }
    auto got = raw_->read(buf_.data() + len_, RAW_CHUNK);
    if (!got) return got;
    len_ += got.value();
    // Counts bytes before decompression, the same unit as total_, so the two can be compared as
    // progress.
    raw_read_ += got.value();
    return got;
  }

  Result<size_t> read_plain(char* out, size_t n) {
    // Refills only when nothing is left, so a call may return fewer than n bytes well before the
    // end.
    if (at_ == len_) {
      auto got = fill();
      if (!got || got.value() == 0) return got;
    }
    const size_t k = std::min(n, len_ - at_);
    std::memcpy(out, buf_.data() + at_, k);
    at_ += k;
    return k;
  }

  Result<size_t> read_gzip(char* out, size_t n) {
    for (;;) {
      if (at_ == len_) {
        auto got = fill();
        if (!got) return got;
        if (got.value() == 0) {
          // Input that stops between members is a normal end; inside one, the data was cut off.
          if (z_mid_member_)
            return fail(
                base::format(text::DECOMPRESS_FAILED, base::format(text::INCOMPLETE, "gzip")));
          return size_t{0};
        }
      }
      z_.next_in = reinterpret_cast<Bytef*>(buf_.data() + at_);
      z_.avail_in = static_cast<uInt>(len_ - at_);
      z_.next_out = reinterpret_cast<Bytef*>(out);
      // zlib counts in uInt, which can be narrower than size_t, so a huge n is capped at 1 GiB per
      // call.
      z_.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
      const int rc = inflate(&z_, Z_NO_FLUSH);
      // avail_in is what inflate left unused; those bytes stay in the buffer for the next call or
      // the next member.
      at_ = len_ - z_.avail_in;
      const size_t produced = static_cast<size_t>(reinterpret_cast<char*>(z_.next_out) - out);
      if (rc == Z_STREAM_END) {
        // Another member may follow (gzip files can be concatenated).
        inflateReset(&z_);
        z_mid_member_ = false;
      } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
        z_mid_member_ = true;
      } else {
        return fail(base::format(text::DECOMPRESS_FAILED, z_.msg ? z_.msg : "gzip"));
      }
      // A call may consume just header bytes and produce nothing; returning 0 then would look like
      // the end of the text.
      if (produced > 0) return produced;
    }
  }

  Result<size_t> read_zstd(char* out, size_t n) {
    for (;;) {
      if (at_ == len_ && !zstd_pending_) {
        auto got = fill();
        if (!got) return got;
        if (got.value() == 0) {
          if (zstd_mid_frame_)
            return fail(
                base::format(text::DECOMPRESS_FAILED, base::format(text::INCOMPLETE, "zstd")));
          return size_t{0};
        }
      }
      ZSTD_inBuffer in{buf_.data() + at_, len_ - at_, 0};
      ZSTD_outBuffer o{out, n, 0};
      const size_t rc = ZSTD_decompressStream(zstd_, &o, &in);
      // The decoder may stop before using all its input, so only what it took is skipped.
      at_ += in.pos;
      if (ZSTD_isError(rc))
        return fail(base::format(text::DECOMPRESS_FAILED, ZSTD_getErrorName(rc)));
      zstd_mid_frame_ = rc != 0;
      // A full output buffer may leave decoded bytes inside the decoder.
      zstd_pending_ = o.pos == n;
      if (o.pos > 0) return o.pos;
      if (at_ == len_) zstd_pending_ = false;
    }
  }

  std::unique_ptr<Raw> raw_;
  uint64_t total_ = 0;
  uint64_t raw_read_ = 0;
  std::vector<char> buf_;
  size_t at_ = 0, len_ = 0;
  bool started_ = false;
  Compression kind_ = Compression::none;
  z_stream z_{};
  bool z_ready_ = false;
  bool z_mid_member_ = false;
  ZSTD_DStream* zstd_ = nullptr;
  bool zstd_mid_frame_ = false;
  bool zstd_pending_ = false;
};

}  // namespace

Result<std::unique_ptr<Input>> Input::open(const std::string& path) {
  int fd = -1;
  if (path == "-") {
    // Works on a duplicate, so closing the input leaves standard input itself open.
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return fail(base::format(text::OPEN_FAILED, path, base::errno_text(errno)));
  struct stat st;
  // Opening a folder read-only succeeds, so it is refused here rather than at the first read.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(base::format(text::OPEN_FAILED, path, base::errno_text(EISDIR)));
  }
  // Only a regular file's st_size tells how much there is to read; for a pipe or device the total
  // stays 0, meaning unknown.
  const uint64_t total =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return from_fd(fd, total);
}

std::unique_ptr<Input> Input::from_fd(int fd, uint64_t total) {
  return std::make_unique<Stream>(std::make_unique<FdRaw>(fd), total);
}

std::unique_ptr<Input> Input::from_bytes(std::string bytes) {
  // The size is taken before the move, which may leave the string empty.
  const uint64_t total = bytes.size();
  return std::make_unique<Stream>(std::make_unique<MemRaw>(std::move(bytes)), total);
}

bool looks_like_export(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the check below
  // then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // From here the input owns fd, so the later returns need no close.
  auto in = Input::from_fd(fd, static_cast<uint64_t>(st.st_size));
  // `[`, `1`, `,` with any white space between: 64 bytes is plenty.
  char head[64];
  size_t len = 0;
  while (len < sizeof head) {
    auto got = in->read(head + len, sizeof head - len);
    // A read error just ends the sample; the bytes gathered so far decide.
    if (!got || got.value() == 0) break;
    len += got.value();
  }
  std::string_view h(head, len);
  auto skip_ws = [&] {
    while (!h.empty() && (h[0] == ' ' || h[0] == '\t' || h[0] == '\n' || h[0] == '\r'))
      h.remove_prefix(1);
  };
  // White space may precede each character: "[ 1 ," passes, while "[10," fails because 0 stands
  // where the comma is wanted.
  for (char want : {'[', '1', ','}) {
    skip_ws();
    if (h.empty() || h[0] != want) return false;
    h.remove_prefix(1);
  }
  return true;
}

}  // namespace quarrow::exchange
