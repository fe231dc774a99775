// Writes ncdu's JSON export as ncdu itself does: a name's raw bytes inside
// the quotes (they need not be UTF-8), with only what JSON requires escaped
// (quote, backslash, control bytes), so `ncdu -f` reads every name back
// byte for byte. Entries go out as they come, through one buffer; nothing
// of the tree is held here but the devices of the open folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exchange/reader.h"

namespace quarrow::exchange {

struct Meta {
  std::string progname = "quarrow";
  std::string progver;
  int64_t timestamp = 0;            // when the scan was made
  std::optional<int64_t> saved_at;  // when it was written, when later
  std::string host;                 // where it was made, when known
};

class Writer {
 public:
  // `fd` stays the caller's; nothing is closed here.
  explicit Writer(int fd);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void header(const Meta& meta);
  // `e.dev` is written where it differs from the enclosing folder's (always
  // on the root); the root's name is its full path.
  void folder(const Entry& e);
  void file(const Entry& e);
  void end_folder();
  // Closes what is open and writes the rest out; the first write error, if
  // any, with the system's reason.
  Result<void> finish();
  bool failed() const { return !error_.empty(); }
  uint64_t written() const { return written_; }

 private:
  void info(const Entry& e);
  void put(std::string_view s);
  void put_char(char c);
  void put_number(uint64_t v);
  void put_string(std::string_view raw);
  void flush();

  int fd_;
  std::string buf_;
  std::vector<uint64_t> devs_;
  bool first_in_folder_ = true;
  uint64_t written_ = 0;
  std::string error_;
};

}  // namespace quarrow::exchange
