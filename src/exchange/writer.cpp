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
}

Writer::Writer(int fd) : fd_(fd) {
  buf_.reserve(FLUSH_AT + 8192);
}

void Writer::flush() {
  size_t at = 0;
  while (at < buf_.size() && error_.empty()) {
    const ssize_t n = ::write(fd_, buf_.data() + at, buf_.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = base::format(text::WRITE_FAILED, base::errno_text(errno));
      break;
    }
    at += static_cast<size_t>(n);
  }
  written_ += at;
  buf_.clear();
}

void Writer::put(std::string_view s) {
  buf_.append(s);
  if (buf_.size() >= FLUSH_AT) flush();
}

void Writer::put_char(char c) {
  buf_.push_back(c);
}

void Writer::put_number(uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, static_cast<size_t>(r.ptr - tmp));
}

void Writer::put_string(std::string_view raw) {
  static constexpr char HEX[] = "0123456789abcdef";
  buf_.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7f) continue;
    buf_.append(raw.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"':
        buf_.append("\\\"");
        break;
      case '\\':
        buf_.append("\\\\");
        break;
      case '\n':
        buf_.append("\\n");
        break;
      case '\r':
        buf_.append("\\r");
        break;
      case '\t':
        buf_.append("\\t");
        break;
      case '\b':
        buf_.append("\\b");
        break;
      case '\f':
        buf_.append("\\f");
        break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
        buf_.append(esc, sizeof esc);
      }
    }
  }
  buf_.append(raw.substr(start));
  buf_.push_back('"');
}

void Writer::header(const Meta& m) {
  put("[1,2,{\"progname\":");
  put_string(m.progname);
  put(",\"progver\":");
  put_string(m.progver);
  put(",\"timestamp\":");
  put_number(static_cast<uint64_t>(m.timestamp < 0 ? 0 : m.timestamp));
  if (!m.host.empty()) {
    put(",\"host\":");
    put_string(m.host);
  }
  if (m.saved_at) {
    put(",\"saved\":");
    put_number(static_cast<uint64_t>(*m.saved_at < 0 ? 0 : *m.saved_at));
  }
  put("}");
}

void Writer::info(const Entry& e) {
  buf_.append("{\"name\":");
  put_string(e.name);
  if (e.asize) {
    buf_.append(",\"asize\":");
    put_number(e.asize);
  }
  if (e.dsize) {
    buf_.append(",\"dsize\":");
    put_number(e.dsize);
  }
  if (devs_.empty() || devs_.back() != e.dev) {
    buf_.append(",\"dev\":");
    put_number(e.dev);
  }
  if (e.ino) {
    buf_.append(",\"ino\":");
    put_number(e.ino);
  }
  if (e.hlnkc) {
    buf_.append(",\"hlnkc\":true");
    if (e.nlink) {
      buf_.append(",\"nlink\":");
      put_number(e.nlink);
    }
  }
  if (e.read_error) buf_.append(",\"read_error\":true");
  if (e.notreg) buf_.append(",\"notreg\":true");
  switch (e.excluded) {
    case Excluded::none:
      break;
    case Excluded::pattern:
      buf_.append(",\"excluded\":\"pattern\"");
      break;
    case Excluded::otherfs:
      // ncdu 1.18 writes "othfs" but reads only "otherfs" (the documented
      // word) back as another file system; "othfs" it takes for a pattern.
      buf_.append(",\"excluded\":\"otherfs\"");
      break;
    case Excluded::kernfs:
      buf_.append(",\"excluded\":\"kernfs\"");
      break;
    case Excluded::frmlnk:
      buf_.append(",\"excluded\":\"frmlnk\"");
      break;
  }
  buf_.push_back('}');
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
  if (!error_.empty()) return fail(error_);
  return {};
}

}  // namespace quarrow::exchange
