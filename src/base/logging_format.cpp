// Time arithmetic, line layout and the target filter of the logger.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "base/logging_internal.h"

namespace quarrow::base::logging {

// Howard Hinnant's days_from_civil: exact for the whole proleptic Gregorian
// calendar, no table, no time zone involved.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates towards zero; taking off 399 first rounds negative years down, so year -1
  // gives era -1 and yoe 399, never a negative yoe.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: the fraction yields the month starts 0 for March, 31 for April, 61 for
  // May. Month and day are not checked here, so callers pass a month of 1 to 12.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date itself
  // gives era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string format_timestamp(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

namespace detail {
namespace {

// INT64_MIN: no override, read the system clock.
std::atomic<int64_t> g_now_override{std::numeric_limits<int64_t>::min()};

// Rounds down where "/" rounds towards zero: -1 by 1000 gives -1, not 0. Times before 1970 need
// this to land in the preceding second or day.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

// The inverse of days_from_civil, with the same March-based years and eras. Day 0 becomes doe
// 135080 in era 4, then yoe 369, doy 306, mp 10, and so 1970-01-01.
Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out so that 365 divides evenly. The last term matters only on the final
  // day of an era: 146096 gives 145999 / 365 = 399, where without it the result would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February, which the return line
  // moves to the next calendar year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Ignores ASCII case. An unknown word gives -1, which makes Filter::parse skip its entry.
int level_rank(std::string_view word) {
  auto eq = [&](std::string_view name) {
    if (word.size() != name.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  if (eq("trace")) return static_cast<int>(Level::Trace);
  if (eq("debug")) return static_cast<int>(Level::Debug);
  if (eq("info")) return static_cast<int>(Level::Info);
  if (eq("warn")) return static_cast<int>(Level::Warn);
  if (eq("error")) return static_cast<int>(Level::Error);
  // One above Error, so no record's level reaches it and the target is silenced.
  if (eq("off")) return static_cast<int>(Level::Error) + 1;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

int64_t now_unix_ms() {
  const int64_t pinned = g_now_override.load(std::memory_order_acquire);
  if (pinned != std::numeric_limits<int64_t>::min()) return pinned;
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An empty value stores the minimum, which now_unix_ms() takes as "read the system clock".
void set_now_override(std::optional<int64_t> unix_ms) {
  g_now_override.store(unix_ms.value_or(std::numeric_limits<int64_t>::min()),
                       std::memory_order_release);
}

// The offset in force at that instant, daylight saving included. A failed conversion or an offset
// out of range gives 0, so the time is then shown as UTC.
int local_offset_at(int64_t unix_ms) {
  const auto secs = static_cast<std::time_t>(floor_div(unix_ms, 1000));
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  const long off = tm.tm_gmtoff;
  if (off >= MAX_OFFSET_SECONDS || off <= -MAX_OFFSET_SECONDS) return 0;
  return static_cast<int>(off);
}

// Shifts the instant by the offset first and then splits it as if it were UTC. Rounding down keeps
// ms_of_day within 0 to 86,399,999: -1 ms at offset 0 is day -1 and reads 1969-12-31 23:59:59.999.
DateTime to_datetime(int64_t unix_ms, int offset_seconds) {
  const int64_t local_ms = unix_ms + static_cast<int64_t>(offset_seconds) * 1000;
  const int64_t days = floor_div(local_ms, 86'400'000);
  const int64_t ms_of_day = local_ms - days * 86'400'000;
  const Civil c = civil_from_days(days);
  DateTime t{};
  t.year = static_cast<int>(c.year);
  t.month = static_cast<int>(c.month);
  t.day = static_cast<int>(c.day);
  t.hour = static_cast<int>(ms_of_day / 3'600'000);
  t.minute = static_cast<int>(ms_of_day / 60'000 % 60);
  t.second = static_cast<int>(ms_of_day / 1000 % 60);
  t.millisecond = static_cast<int>(ms_of_day % 1000);
  t.offset_seconds = offset_seconds;
  return t;
}

// RollingFile names its file by this date, so it moves to a new file at midnight UTC, whatever the
// local offset.
std::string utc_date(int64_t unix_ms) {
  const DateTime t = to_datetime(unix_ms, 0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string_view padded_level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

namespace {

// Length of the well-formed UTF-8 sequence of at least two bytes that starts
// at s[i], or 0 when there is none (a stray byte, a sequence cut short, an
// overlong form, a surrogate, a code point above U+10FFFF).
size_t utf8_sequence_at(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (lead == 0xED) hi = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong below U+10000
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of the view.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return len;
}

void append_hex_escape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// The code point of a well-formed three-byte sequence at s[i].
char32_t code_point3(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
  };
  return (byte(i) & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
}

// Characters that change how a line reads without being seen: the
// bidirectional embeddings, overrides and isolates (a name can reorder the
// rest of its line) and the line and paragraph separators (a viewer may
// break the record there).
bool invisible_layout(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

void append_code_point_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  out += kHex[(c >> 12) & 0xF];
  out += kHex[(c >> 8) & 0xF];
  out += kHex[(c >> 4) & 0xF];
  out += kHex[c & 0xF];
  out += '}';
}

// Keeps a record on one line and its text unambiguous. Backslashes are doubled, so a literal \n in
// a message differs from an escaped line break; other well-formed text is copied unchanged.
void append_escaped(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (b < 0x20 || b == 0x7F)
            append_hex_escape(out, b);
          else
            out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const size_t len = utf8_sequence_at(s, i);
    if (len == 0) {
      // Only this byte is consumed, so decoding resumes at the next one and readable text after a
      // broken sequence survives.
      append_hex_escape(out, b);
      ++i;
      continue;
    }
    // U+0080..U+009F are controls too: U+009B is CSI, U+0085 a line break.
    if (b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      append_hex_escape(out, b);
      append_hex_escape(out, static_cast<unsigned char>(s[i + 1]));
    } else if (len == 3 && invisible_layout(code_point3(s, i))) {
      append_code_point_escape(out, code_point3(s, i));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
}

}  // namespace

std::string escape_message(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  append_escaped(out, message);
  return out;
}

std::string format_line(const DateTime& t, Level level, std::string_view target,
                        std::string_view message) {
  std::string line = format_timestamp(t);
  // The 10 covers the two spaces, the five-column level, the colon with its space and the newline.
  // Escapes may still make the line grow.
  line.reserve(line.size() + target.size() + message.size() + 10);
  line += ' ';
  line += padded_level_name(level);
  line += ' ';
  line += target;
  line += ": ";
  append_escaped(line, message);
  line += '\n';
  return line;
}

std::string format_console_line(const DateTime& t, std::string_view level_word,
                                std::string_view message) {
  std::string line = format_timestamp(t);
  line += " [";
  append_escaped(line, level_word);
  line += "] ";
  append_escaped(line, message);
  line += '\n';
  return line;
}

// Entries without "=" or with an unknown level are skipped, and the rest still count. An empty
// directive leaves no entries, which disables every target.
Filter Filter::parse(std::string_view directive) {
  Filter f;
  while (!directive.empty()) {
    const size_t comma = directive.find(',');
    std::string_view entry = trim(directive.substr(0, comma));
    directive = comma == std::string_view::npos ? std::string_view{} : directive.substr(comma + 1);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const int rank = level_rank(trim(entry.substr(eq + 1)));
    if (rank < 0) continue;
    f.entries_.push_back({std::string(trim(entry.substr(0, eq))), rank});
  }
  return f;
}

// The longest matching prefix decides, whatever the order. With "brelt=warn,brelt::logging=info",
// an Info record passes for "brelt::logging" but not for "brelt::other". An entry with an empty
// target matches everything and serves as the default; a target with no match is disabled.
bool Filter::enabled(Level level, std::string_view target) const {
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    // ">=" so that a repeated target lets the later entry win.
    if (target.starts_with(e.target) && (best == nullptr || e.target.size() >= best->target.size()))
      best = &e;
  }
  return best != nullptr && static_cast<int>(level) >= best->min_level;
}

}  // namespace detail
}  // namespace quarrow::base::logging
