/*
 * Matches names against a pattern folded to lower case once, in the constructor, which also picks
 * the glob or the substring path; matches() folds name bytes as it compares, so glob_match needs
 * its pattern already folded.
 */
#include "scanner/pattern.h"

namespace quarrow::scanner {

namespace {

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" any run of bytes (none too), "?" one byte. Iterative with one
// backtrack point, so no pattern costs more than name × pattern steps.
bool glob_match(std::string_view pat, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more byte and the rest is retried: "*ab" on "aab" fails at n = 1,
      // restarts there and matches.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  folded_.reserve(pattern.size());
  for (char c : pattern) {
    folded_.push_back(fold(c));
    glob_ = glob_ || c == '*' || c == '?';
  }
}

bool NamePattern::matches(std::string_view name) const {
  if (glob_) return glob_match(folded_, name);
  if (folded_.size() > name.size()) return false;
  for (size_t i = 0; i + folded_.size() <= name.size(); ++i) {
    size_t k = 0;
    while (k < folded_.size() && fold(name[i + k]) == folded_[k]) ++k;
    // An empty pattern gets here with k = 0, so it matches even an empty name.
    if (k == folded_.size()) return true;
  }
  return false;
}

}  // namespace quarrow::scanner
