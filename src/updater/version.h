// Semantic versions as the update check compares them: "MAJOR.MINOR.PATCH",
// an optional "-pre.release" and an optional "+build" that never counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::updater {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty for a release
};

// Strict parse (a leading "v" is tolerated, as release tags often carry one);
// nothing for anything else, so that a garbled manifest never looks newer.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 by semantic-version precedence: a pre-release sorts before its
// release; numeric identifiers compare as numbers and before alphanumeric ones;
// a longer identifier list wins when all shared ones are equal.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quarrow::updater
