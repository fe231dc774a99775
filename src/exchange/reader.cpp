/*
 * Reads an export in one forward pass and reports what it finds as visitor calls, without building
 * a tree. Bytes come through one fixed buffer that is refilled in the middle of a token when it
 * runs out. `parse` takes the header, then the root, then loops over the entries with a stack of
 * open folders in place of recursion. One `Entry` is reused throughout, so a visitor must copy
 * what it wants to keep. A failure ends the pass where it stands, so a visitor may have seen
 * folders that are never closed. Counting is the same pass with a visitor that adds up.
 */
#include "exchange/reader.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "exchange/errors.h"

namespace quarrow::exchange {

namespace {

constexpr size_t CHUNK = size_t{256} * 1024;
constexpr uint64_t PROGRESS_EVERY = uint64_t{1} << 20;

enum class Field {
  name,
  asize,
  dsize,
  dev,
  ino,
  nlink,
  hlnkc,
  read_error,
  notreg,
  excluded,
  other
};

// Sorting by length first leaves at most four literals to compare. A key that matches none becomes
// `other`, which `info` skips together with its value.
Field field_of(std::string_view k) {
  switch (k.size()) {
    case 3:
      if (k == "dev") return Field::dev;
      if (k == "ino") return Field::ino;
      break;
    case 4:
      if (k == "name") return Field::name;
      break;
    case 5:
      if (k == "asize") return Field::asize;
      if (k == "dsize") return Field::dsize;
      if (k == "hlnkc") return Field::hlnkc;
      if (k == "nlink") return Field::nlink;
      break;
    case 6:
      if (k == "notreg") return Field::notreg;
      break;
    case 8:
      if (k == "excluded") return Field::excluded;
      break;
    case 10:
      if (k == "read_error") return Field::read_error;
      break;
    default:
      break;
  }
  return Field::other;
}

// Encodes one code point in one to four bytes: 0x20AC takes the third branch and gives E2 82 AC.
// Surrogate values are not refused here; `string` relies on that to write a lone one as three
// bytes.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Parser {
 public:
  Parser(Input& in, const ReadOptions& o) : in_(in), opt_(o), buf_(new char[CHUNK]) {}

  Result<Header> run(Visitor& v) {
    Header h;
    if (!parse(v, h)) return error_;
    return h;
  }

 private:
  // The reading position, and failures. A failed step returns false after
  // recording its text; every caller passes false on.
  uint64_t offset() const { return base_ + pos_; }

  // Only the first failure is kept, with the offset at that moment, so callers can report again on
  // the way out without hiding the cause.
  bool bad(std::string_view detail) {
    if (error_.message.empty()) error_ = fail<ErrorCode::ScanFileMalformed>(offset(), detail);
    return false;
  }
  bool bad_io(Error error) {
    if (error_.message.empty()) error_ = std::move(error);
    return false;
  }

  // Refills the buffer; false at the end of input (or on a read error,
  // recorded in error_).
  bool refill() {
    if (eof_) return false;
    // Callers come here with the buffer used up (`pos_ == len_`). Moving `len_` into `base_` and
    // zeroing both keeps `offset()` unchanged across the refill.
    base_ += len_;
    pos_ = len_ = 0;
    auto got = in_.read(buf_.get(), CHUNK);
    if (!got) {
      eof_ = true;
      bad_io(got.failure());
      return false;
    }
    len_ = got.value();
    if (len_ == 0) {
      eof_ = true;
      return false;
    }
    // `next_progress_` starts at 0, so the first piece already reports. The cancel flag is looked
    // at only here, so a cancel waits for the first refill past the next mark.
    if (in_.raw_read() >= next_progress_) {
      next_progress_ = in_.raw_read() + PROGRESS_EVERY;
      if (opt_.progress) opt_.progress(in_.raw_read(), in_.total());
      if (opt_.cancel && opt_.cancel->load(std::memory_order_relaxed)) {
        error_ = fail<ErrorCode::ScanFileCancelled>();
        return false;
      }
    }
    return true;
  }

  // The next byte that is not white space, not taken; -1 at the end.
  int peek() {
    for (;;) {
      while (pos_ < len_) {
        const char c = buf_[pos_];
        // The cast keeps a byte such as 0xFF at 255; as a signed char it would come out as -1 and
        // pass for the end of input.
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
        ++pos_;
      }
      if (!refill()) return -1;
    }
  }

  // Picks the message when a token is not there: a read failure or cancel already recorded stands,
  // the end of input is called truncation, and anything else names what was expected. It returns
  // false in each case, so callers can return its result.
  bool truncated_or(std::string_view what) {
    if (!error_.message.empty()) return false;
    if (eof_) return bad(text::TRUNCATED);
    return bad(base::format(text::EXPECTED, what));
  }

  bool expect(char c) {
    if (peek() != static_cast<unsigned char>(c)) {
      const char what[] = {'"', c, '"', 0};
      return truncated_or(what);
    }
    ++pos_;
    return true;
  }

  // A raw byte of a string: -1 at the end of input.
  int raw() {
    if (pos_ == len_ && !refill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  // Returns the value of four hex digits, -1 for a byte that is not one, or -2 when the input
  // ends, since the two need different messages. "00e9" shifts in 0, 0, 14 and 9 to give 0xE9.
  int hex4() {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = raw();
      if (c < 0) return -2;
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return -1;
    }
    return v;
  }

  // A string, its bytes appended to `out` (cleared first) up to `cap`;
  // past it the rest is read and dropped when `keep_going`, else refused.
  bool string(std::string& out, size_t cap = MAX_TEXT) {
    out.clear();
    if (peek() != '"') return truncated_or("\"\"\"");
    ++pos_;
    // A high surrogate waits for its low half, which may come in the next
    // piece of input; alone, it keeps its code point's three bytes, so
    // nothing that was written is lost.
    int high = -1;
    auto settle = [&] {
      if (high >= 0) put_utf8(out, static_cast<uint32_t>(high));
      high = -1;
    };
    for (;;) {
      // Plain bytes in bulk up to the next quote or backslash.
      size_t start = pos_;
      while (pos_ < len_ && buf_[pos_] != '"' && buf_[pos_] != '\\') ++pos_;
      if (pos_ > start) {
        settle();
        if (out.size() + (pos_ - start) > cap) return bad(base::format(text::TOO_LONG, cap));
        out.append(buf_.get() + start, pos_ - start);
      }
      const int c = raw();
      if (c < 0) return truncated_or("\"\"\"");
      if (c == '"') {
        settle();
        return true;
      }
      if (c != '\\') {  // refilled: go on with plain bytes
        --pos_;
        continue;
      }
      const int e = raw();
      if (e != 'u') settle();
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(static_cast<char>(e));
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          const int cp = hex4();
          if (cp == -2) return truncated_or("\"\"\"");
          if (cp < 0) return bad(text::BAD_ESCAPE);
          // D83D then DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200 and 0x10000 makes
          // 0x1F600, one character of four bytes.
          if (high >= 0 && cp >= 0xDC00 && cp < 0xE000) {
            put_utf8(out, 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) +
                              (static_cast<uint32_t>(cp) - 0xDC00));
            high = -1;
          } else {
            // No pair: the earlier half is written first to keep the order, then a new high half
            // starts waiting. A low half alone is written at once.
            settle();
            if (cp >= 0xD800 && cp < 0xDC00)
              high = cp;
            else
              put_utf8(out, static_cast<uint32_t>(cp));
          }
          break;
        }
        default:
          if (e < 0) return truncated_or("\"\"\"");
          return bad(text::BAD_ESCAPE);
      }
      if (out.size() > cap) return bad(base::format(text::TOO_LONG, cap));
    }
  }

  // A non-negative integer. A fraction or exponent is read and dropped
  // (nothing writes one, but it is a number); a sign is refused.
  bool number(uint64_t& v, const char* field) {
    int c = peek();
    // A byte that starts some other JSON value is a type error naming the field; other bytes make
    // a bad number. The end of input lands here too, as -1 is below '0', and is sorted out inside.
    if (c == '-' || c < '0' || c > '9') {
      if (c == 't' || c == 'f' || c == 'n' || c == '"' || c == '[' || c == '{')
        return bad(base::format(text::WRONG_TYPE, field));
      if (c < 0) return truncated_or("0");
      return bad(text::BAD_NUMBER);
    }
    v = 0;
    bool overflow = false;
    for (;;) {
      if (pos_ == len_ && !refill()) break;
      c = static_cast<unsigned char>(buf_[pos_]);
      if (c < '0' || c > '9') break;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // `v * 10 + d` fits exactly when `v` is at most (UINT64_MAX - d) / 10. With v =
      // 1844674407370955161 a 5 still fits and a 6 does not. The loop goes on after an overflow,
      // so the error's offset is past the last digit.
      if (v > (UINT64_MAX - d) / 10) overflow = true;
      v = v * 10 + d;
      ++pos_;
    }
    if (overflow) return bad(text::BAD_NUMBER);
    if (pos_ < len_ && (buf_[pos_] == '.' || buf_[pos_] == 'e' || buf_[pos_] == 'E')) {
      ++pos_;
      for (;;) {
        if (pos_ == len_ && !refill()) break;
        c = static_cast<unsigned char>(buf_[pos_]);
        if (!((c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '.'))
          break;
        ++pos_;
      }
    }
    // A failed refill only ends the loops above, since the input may simply be over; a read error
    // or cancel behind it shows up here.
    return error_.message.empty();
  }

  bool word(std::string_view w) {
    for (char want : w) {
      const int c = raw();
      if (c < 0) return truncated_or(w);
      if (c != static_cast<unsigned char>(want)) return bad(base::format(text::EXPECTED, w));
    }
    return true;
  }

  bool boolean(bool& v, const char* field) {
    const int c = peek();
    if (c == 't') {
      v = true;
      return word("true");
    }
    if (c == 'f') {
      v = false;
      return word("false");
    }
    if (c == 'n') {  // null: not set
      v = false;
      return word("null");
    }
    if (c < 0) return truncated_or("true");
    return bad(base::format(text::WRONG_TYPE, field));
  }

  // Any value, dropped. Nesting is counted in `stack_`, not on the C stack.
  bool skip_value() {
    std::string& stack = skip_stack_;
    stack.clear();
    for (;;) {
      int c = peek();
      if (c == '[' || c == '{') {
        if (stack.size() >= MAX_DEPTH) return bad(base::format(text::TOO_DEEP, MAX_DEPTH));
        // The stack holds the closing bracket each open value waits for. For `{"a":[1]}` it grows
        // to `}]`; after the 1 both closers match in turn, the stack empties and the value is
        // done.
        stack.push_back(static_cast<char>(c == '[' ? ']' : '}'));
        ++pos_;
        if (peek() == stack.back()) {
          ++pos_;
          stack.pop_back();
        } else {
          if (c == '{' && !object_key()) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string(scratch_)) return false;
      } else if (c == 't') {
        if (!word("true")) return false;
      } else if (c == 'f') {
        if (!word("false")) return false;
      } else if (c == 'n') {
        if (!word("null")) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (c == '-') ++pos_;
        uint64_t ignored;
        if (!number(ignored, "")) return false;
      } else {
        return truncated_or("JSON");
      }
      // After a value: the end of the enclosing ones, or the next member.
      for (;;) {
        if (stack.empty()) return true;
        c = peek();
        if (c == stack.back()) {
          ++pos_;
          stack.pop_back();
          continue;
        }
        if (c != ',') return truncated_or(stack.back() == ']' ? "\",\" / \"]\"" : "\",\" / \"}\"");
        ++pos_;
        if (stack.back() == '}' && !object_key()) return false;
        break;
      }
    }
  }

  // A key and its colon, inside an object being skipped.
  bool object_key() {
    if (!string(scratch_)) return false;
    return expect(':');
  }

  // An info object: `e` reset and filled.
  bool info(Entry& e, uint64_t parent_dev) {
    // `parse` passes the same Entry each time, so leftovers from the entry before must go. The
    // name is left alone: it is either overwritten or its absence is an error.
    e.asize = e.dsize = e.ino = e.nlink = 0;
    e.dev = parent_dev;
    e.hlnkc = e.read_error = e.notreg = false;
    e.excluded = Excluded::none;
    bool named = false;
    if (!expect('{')) return false;
    if (peek() == '}') {
      ++pos_;
      return bad(text::NO_NAME);
    }
    for (;;) {
      if (!string(key_, 256)) return false;
      if (!expect(':')) return false;
      bool ok = true;
      switch (field_of(key_)) {
        case Field::name:
          if (peek() < 0) return truncated_or("\"\"\"");
          if (peek() != '"') return bad(base::format(text::WRONG_TYPE, "name"));
          ok = string(e.name);
          named = true;
          break;
        case Field::asize:
          ok = number(e.asize, "asize");
          break;
        case Field::dsize:
          ok = number(e.dsize, "dsize");
          break;
        case Field::dev:
          ok = number(e.dev, "dev");
          break;
        case Field::ino:
          ok = number(e.ino, "ino");
          break;
        case Field::nlink:
          ok = number(e.nlink, "nlink");
          break;
        case Field::hlnkc:
          ok = boolean(e.hlnkc, "hlnkc");
          break;
        case Field::read_error:
          ok = boolean(e.read_error, "read_error");
          break;
        case Field::notreg:
          ok = boolean(e.notreg, "notreg");
          break;
        case Field::excluded: {
          const int c = peek();
          if (c == '"') {
            ok = string(scratch_, 256);
            if (scratch_ == "otherfs" || scratch_ == "othfs")
              e.excluded = Excluded::otherfs;
            else if (scratch_ == "kernfs")
              e.excluded = Excluded::kernfs;
            else if (scratch_ == "frmlnk")
              e.excluded = Excluded::frmlnk;
            else
              e.excluded = Excluded::pattern;
          } else if (c == 't' || c == 'f' || c == 'n') {
            bool v = false;
            ok = boolean(v, "excluded");
            if (v) e.excluded = Excluded::pattern;
          } else if (c < 0) {
            return truncated_or("\"\"\"");
          } else {
            return bad(base::format(text::WRONG_TYPE, "excluded"));
          }
          break;
        }
        case Field::other:
          ok = skip_value();
          break;
      }
      if (!ok) return false;
      const int c = peek();
      // The byte is taken before it is judged and given back on a mismatch, so the error's offset
      // falls on the byte itself.
      ++pos_;
      if (c == '}') break;
      if (c != ',') {
        --pos_;
        return truncated_or("\",\" / \"}\"");
      }
    }
    if (!named) return bad(text::NO_NAME);
    return true;
  }

  // Each successful path ends by taking the comma after the metadata, which leaves the position at
  // the root. Metadata that is not an object is skipped whole.
  bool header(Header& h) {
    if (!expect('[')) return false;
    if (!number(h.major, "major")) return false;
    if (h.major != 1) return bad(base::format(text::BAD_VERSION, h.major));
    if (!expect(',')) return false;
    if (!number(h.minor, "minor")) return false;
    if (!expect(',')) return false;
    if (peek() != '{') return skip_value() && expect(',');
    ++pos_;
    if (peek() == '}') {
      ++pos_;
      return expect(',');
    }
    for (;;) {
      if (!string(key_, 256) || !expect(':')) return false;
      const int c = peek();
      // Each test asks for the value's type as well as the key, so a known key with an unexpected
      // type falls through to `skip_value` instead of refusing the file.
      if (key_ == "progname" && c == '"') {
        if (!string(h.progname, 4096)) return false;
      } else if (key_ == "progver" && c == '"') {
        if (!string(h.progver, 4096)) return false;
      } else if ((key_ == "host" || key_ == "hostname") && c == '"') {
        if (!string(h.host, 4096)) return false;
      } else if (key_ == "timestamp" && c >= '0' && c <= '9') {
        uint64_t t = 0;
        if (!number(t, "timestamp")) return false;
        // Anything larger would turn negative in the cast; the timestamp then stays as it was.
        if (t <= static_cast<uint64_t>(INT64_MAX)) h.timestamp = static_cast<int64_t>(t);
      } else if (!skip_value()) {
        return false;
      }
      const int d = peek();
      if (d == '}') {
        ++pos_;
        break;
      }
      if (!expect(',')) return false;
    }
    return expect(',');
  }

  bool parse(Visitor& v, Header& h) {
    if (!header(h)) return false;
    v.header(h);
    if (peek() == '{') return bad(text::ROOT_NOT_FOLDER);
    if (!expect('[')) return false;
    Entry e;
    // The device of each open folder: an entry without `dev` has its
    // folder's.
    std::vector<uint64_t> devs;
    if (!info(e, 0)) return false;
    devs.push_back(e.dev);
    v.folder(e, 0);
    // `devs` has one element per open folder, so its size is the next entry's depth and its last
    // element the device to inherit. With a root on 5 and a folder on 7 inside it, files in that
    // folder without a `dev` get 7, and after its `]` the next such entry gets 5 again.
    while (!devs.empty()) {
      int c = peek();
      if (c == ']') {
        ++pos_;
        devs.pop_back();
        v.end_folder();
        continue;
      }
      if (c != ',') return truncated_or("\",\" / \"]\"");
      ++pos_;
      c = peek();
      const auto depth = static_cast<uint32_t>(devs.size());
      if (c == '[') {
        ++pos_;
        if (depth >= MAX_DEPTH) return bad(base::format(text::TOO_DEEP, MAX_DEPTH));
        if (!info(e, devs.back())) return false;
        devs.push_back(e.dev);
        v.folder(e, depth);
      } else if (c == '{') {
        if (!info(e, devs.back())) return false;
        v.file(e, depth);
      } else {
        return truncated_or("\"[\" / \"{\"");
      }
    }
    if (!expect(']')) return false;
    // -1 is also what a failed read gives, so `error_` decides below whether the end was real.
    if (peek() >= 0) return bad(text::TRAILING);
    return error_.message.empty();
  }

  Input& in_;
  const ReadOptions& opt_;
  std::unique_ptr<char[]> buf_;
  // Bytes from `pos_` up to `len_` are read but not yet taken; `base_` is the offset of `buf_[0]`
  // in the text.
  size_t pos_ = 0, len_ = 0;
  uint64_t base_ = 0;
  uint64_t next_progress_ = 0;
  bool eof_ = false;
  Error error_;
  std::string key_, scratch_, skip_stack_;
};

// `open_` is the number of folders now open; `skip_below_` is its value at the excluded folder
// being passed over, or 0. If the folder that brings `open_` to 2 is excluded, everything is
// ignored until the `end_folder` that finds `open_` at 2 again.
class Counter final : public Visitor {
 public:
  void folder(const Entry& e, uint32_t depth) override {
    ++open_;
    if (skip_below_ || e.excluded != Excluded::none) {
      // An excluded folder (written as a folder with nothing in it) counts
      // for nothing, nor would anything inside it.
      if (!skip_below_) {
        skip_below_ = open_;
        if (e.excluded == Excluded::otherfs) ++t.mounts;
      }
      return;
    }
    if (depth > 0) ++t.dirs;
    add(e);
  }
  void file(const Entry& e, uint32_t) override {
    if (skip_below_) return;
    if (e.excluded != Excluded::none) {
      if (e.excluded == Excluded::otherfs) ++t.mounts;
      return;
    }
    ++t.files;
    add(e);
  }
  void end_folder() override {
    // Compared before the decrement, since `folder` recorded the value after its increment.
    if (skip_below_ == open_) skip_below_ = 0;
    --open_;
  }
  Tally t;

 private:
  uint32_t open_ = 0;
  uint32_t skip_below_ = 0;  // the depth of an excluded folder being passed over
  void add(const Entry& e) {
    // Counted for each name of a hard link, while `t.add` takes the sizes only once.
    if (e.read_error) ++t.unreadable;
    t.add(e);
  }
};

}  // namespace

Result<Header> read_export(Input& in, Visitor& visitor, const ReadOptions& options) {
  Parser p(in, options);
  return p.run(visitor);
}

Result<Totals> count_export(Input& in, const ReadOptions& options) {
  Counter c;
  auto r = read_export(in, c, options);
  if (!r) return r.failure();
  return c.t.totals();
}

}  // namespace quarrow::exchange
