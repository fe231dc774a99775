// A name pattern as the Find panel takes it: a glob when it holds "*" or
// "?", otherwise a part of the name. Letters match either case (ASCII
// only), on the raw bytes of the name, so a name that is not UTF-8 is
// found as well as any other.
#pragma once

#include <string>
#include <string_view>

namespace quarrow::scanner {

class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);
  bool matches(std::string_view name) const;
  bool is_glob() const { return glob_; }
  bool empty() const { return folded_.empty(); }

 private:
  std::string folded_;  // the pattern, ASCII letters in lower case
  bool glob_ = false;
};

}  // namespace quarrow::scanner
