/*
 * Builds the export as JSON text in `buf_` and sends it to the descriptor in large writes.
 * `header` leaves the outer array open, `folder` opens a nested one, `end_folder` closes it, and
 * `finish` closes whatever remains. `header` has to come first, because each entry starts with the
 * comma that separates it from what stands before. The first write error stays in `error_`; after
 * it nothing more reaches the descriptor, and `finish` returns it.
 */
#include "exchange/writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/errno_text.h"
#include "base/format.h"
#include "exchange/errors.h"

namespace quarrow::exchange {

namespace {

constexpr size_t FLUSH_AT = size_t{1} << 20;

// The largest 64-bit value has 20 digits, so `tmp` has room for any input and the result of
// `to_chars` needs no check.
void append_number(std::string& out, uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  out.append(tmp, static_cast<size_t>(r.ptr - tmp));
}

// Copies unescaped runs whole: `start` marks the first byte not yet copied, and each escaped byte
// ends a run. For `ab"c`, the quote at index 2 flushes `ab`, adds the escaped quote and sets
// `start` to 3; the append after the loop adds `c`.
void append_string(std::string& out, std::string_view raw) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where `char` is signed, pass for
    // control bytes and be escaped instead of copied raw.
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7f) continue;
    out.append(raw.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(raw.substr(start));
  out.push_back('"');
}

}  // namespace

// Zero sizes and a zero `ino` are left out, and `nlink` is written only beside `hlnkc`.
void append_info(std::string& out, const InfoView& e, bool with_dev) {
  out.append("{\"name\":");
  append_string(out, e.name);
  if (e.asize) {
    out.append(",\"asize\":");
    append_number(out, e.asize);
  }
  if (e.dsize) {
    out.append(",\"dsize\":");
    append_number(out, e.dsize);
  }
  if (with_dev) {
    out.append(",\"dev\":");
    append_number(out, e.dev);
  }
  if (e.ino) {
    out.append(",\"ino\":");
    append_number(out, e.ino);
  }
  if (e.hlnkc) {
    out.append(",\"hlnkc\":true");
    if (e.nlink) {
      out.append(",\"nlink\":");
      append_number(out, e.nlink);
    }
  }
  if (e.read_error) out.append(",\"read_error\":true");
  if (e.notreg) out.append(",\"notreg\":true");
  switch (e.excluded) {
    case Excluded::none:
      break;
    case Excluded::pattern:
      out.append(",\"excluded\":\"pattern\"");
      break;
    case Excluded::otherfs:
      // ncdu 1.18 writes "othfs" but reads only "otherfs" (the documented
      // word) back as another file system; "othfs" it takes for a pattern.
      out.append(",\"excluded\":\"otherfs\"");
      break;
    case Excluded::kernfs:
      out.append(",\"excluded\":\"kernfs\"");
      break;
    case Excluded::frmlnk:
      out.append(",\"excluded\":\"frmlnk\"");
      break;
  }
  out.push_back('}');
}

Writer::Writer(int fd) : fd_(fd) {
  buf_.reserve(FLUSH_AT + 8192);
}

// `write` may take only part of the bytes, so the loop goes on from `at`. `written_` thus counts
// what the descriptor accepted, even when an error cuts the piece short, and not what still waits
// in `buf_`.
void Writer::write_all(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size() && error_.message.empty()) {
    const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = fail<ErrorCode::ScanFileWrite>(base::errno_text(errno));
      break;
    }
    at += static_cast<size_t>(n);
  }
  written_ += at;
}

void Writer::flush() {
  write_all(buf_);
  buf_.clear();
}

void Writer::put(std::string_view s) {
  buf_.append(s);
  if (buf_.size() >= FLUSH_AT) flush();
}

void Writer::rendered(std::string_view s) {
  if (s.size() >= FLUSH_AT) {
    // A big folder's files: straight out, not copied through the buffer.
    flush();
    write_all(s);
    return;
  }
  put(s);
}

void Writer::put_char(char c) {
  buf_.push_back(c);
}

void Writer::put_number(uint64_t v) {
  append_number(buf_, v);
}

void Writer::header(const Meta& m) {
  put("[1,2,{\"progname\":");
  append_string(buf_, m.progname);
  put(",\"progver\":");
  append_string(buf_, m.progver);
  put(",\"timestamp\":");
  // A negative time becomes 0, since the cast alone would turn it into a huge number.
  put_number(static_cast<uint64_t>(m.timestamp < 0 ? 0 : m.timestamp));
  if (!m.host.empty()) {
    put(",\"host\":");
    append_string(buf_, m.host);
  }
  if (m.saved_at) {
    put(",\"saved\":");
    put_number(static_cast<uint64_t>(*m.saved_at < 0 ? 0 : *m.saved_at));
  }
  put("}");
}

void Writer::info(const Entry& e) {
  InfoView v;
  v.name = e.name;
  v.asize = e.asize;
  v.dsize = e.dsize;
  v.dev = e.dev;
  v.ino = e.ino;
  v.nlink = e.nlink;
  v.hlnkc = e.hlnkc;
  v.read_error = e.read_error;
  v.notreg = e.notreg;
  v.excluded = e.excluded;
  // `devs_` ends with the enclosing folder's device, as `folder` pushes its own only after this
  // call. Under a folder on device 5, an entry on 5 omits `dev` and one on 7 writes it.
  append_info(buf_, v, devs_.empty() || devs_.back() != e.dev);
  if (buf_.size() >= FLUSH_AT) flush();
}

void Writer::folder(const Entry& e) {
  put(",\n[");
  info(e);
  devs_.push_back(e.dev);
}

void Writer::file(const Entry& e) {
  put(",\n");
  info(e);
}

void Writer::end_folder() {
  if (devs_.empty()) return;
  devs_.pop_back();
  put_char(']');
}

Result<void> Writer::finish() {
  while (!devs_.empty()) end_folder();
  put("]\n");
  flush();
  if (!error_.message.empty()) return error_;
  return {};
}

}  // namespace quarrow::exchange
