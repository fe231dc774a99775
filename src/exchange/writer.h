// Writes ncdu's JSON export as ncdu itself does: a name's raw bytes inside
// the quotes (they need not be UTF-8), with only what JSON requires escaped
// (quote, backslash, control bytes), so `ncdu -f` reads every name back
// byte for byte. Entries go out as they come, through one buffer; nothing
// of the tree is held here but the devices of the open folders.
//
// A walk that renders folders on several threads uses append_info itself
// and hands the Writer whole pieces (`rendered`), in file order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exchange/reader.h"

namespace quarrow::exchange {

// One entry's info object as append_info writes it; `name` is raw bytes.
struct InfoView {
  std::string_view name;
  uint64_t asize = 0;
  uint64_t dsize = 0;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t nlink = 0;
  bool hlnkc = false;
  bool read_error = false;
  bool notreg = false;
  Excluded excluded = Excluded::none;
};

// Appends `{"name":...}` to `out`; `dev` only when `with_dev` (where it
// differs from the enclosing folder's, and always on the root).
void append_info(std::string& out, const InfoView& e, bool with_dev);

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
  // Bytes rendered elsewhere (append_info), written as they are; the caller
  // keeps the nesting, so these are not mixed with folder and end_folder.
  void rendered(std::string_view bytes);
  // Closes what is open and writes the rest out; the first write error, if
  // any, with the system's reason.
  Result<void> finish();
  bool failed() const { return !error_.message.empty(); }
  uint64_t written() const { return written_; }

 private:
  void info(const Entry& e);
  void put(std::string_view s);
  void put_char(char c);
  void put_number(uint64_t v);
  void flush();
  void write_all(std::string_view bytes);

  int fd_;
  std::string buf_;
  std::vector<uint64_t> devs_;
  bool first_in_folder_ = true;
  uint64_t written_ = 0;
  Error error_;
};

}  // namespace quarrow::exchange
