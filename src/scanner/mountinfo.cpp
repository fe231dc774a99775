#include "scanner/mountinfo.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace quarrow::scanner {

namespace {

// The white space that istream's >> skips in the C locale, tested without
// <cctype>, whose functions are undefined for bytes above 0x7F.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The kernel writes space, tab, newline and backslash in names as \ooo.
std::string decode_octal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i > 3 && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      if (v <= 0xFF) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Decimal digits only, at most UINT32_MAX.
bool parse_u32(std::string_view s, uint32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

std::optional<MountEntry> parse_mountinfo_line(std::string_view line) {
  // Only the fields up to the source are needed: the five fixed ones, the
  // optional ones (any number), the separator, the type and the source.
  std::vector<std::string_view> f;
  size_t sep = 0;
  for (size_t pos = 0; pos < line.size();) {
    while (pos < line.size() && is_space(line[pos])) ++pos;
    if (pos >= line.size()) break;
    size_t end = pos;
    while (end < line.size() && !is_space(line[end])) ++end;
    f.push_back(line.substr(pos, end - pos));
    pos = end;
    if (sep == 0 && f.size() > 6 && f.back() == "-") sep = f.size() - 1;
    if (sep != 0 && f.size() == sep + 3) break;
  }
  if (f.size() < 5 || sep == 0 || sep + 2 >= f.size()) return std::nullopt;

  MountEntry e;
  const std::string_view dev = f[2];
  const size_t colon = dev.find(':');
  e.has_dev = colon != std::string_view::npos && parse_u32(dev.substr(0, colon), e.major) &&
              parse_u32(dev.substr(colon + 1), e.minor);
  if (!e.has_dev) e.major = e.minor = 0;
  e.mount_point = decode_octal(f[4]);
  e.fs_type = decode_octal(f[sep + 1]);
  e.source = decode_octal(f[sep + 2]);
  return e;
}

bool is_virtual_fs_type(std::string_view fs_type) {
  // The kernel's own views (process, device, control-group, security and
  // tracing trees), and autofs, whose folders are triggers for other mounts:
  // what an automount brings in is then a file system of its own and is
  // walked like any other.
  static constexpr std::array<std::string_view, 27> VIRTUAL = {
      "apparmorfs", "autofs",    "binder",  "binfmt_misc", "bpf",      "cgroup",   "cgroup2",
      "configfs",   "cpuset",    "debugfs", "devpts",      "devtmpfs", "efivarfs", "fusectl",
      "hugetlbfs",  "mqueue",    "nfsd",    "nsfs",        "proc",     "pstore",   "rpc_pipefs",
      "securityfs", "selinuxfs", "smackfs", "sysfs",       "tracefs",  "xenfs",
  };
  return std::find(VIRTUAL.begin(), VIRTUAL.end(), fs_type) != VIRTUAL.end();
}

MountTable MountTable::read(const std::string& table) {
  MountTable out;
  std::ifstream in(table);
  for (std::string line; std::getline(in, line);) {
    auto e = parse_mountinfo_line(line);
    if (!e) continue;
    const dev_t dev = e->has_dev ? makedev(e->major, e->minor) : 0;
    if (e->has_dev && is_virtual_fs_type(e->fs_type)) out.devs_.push_back(dev);
    out.mounts_.push_back(Mount{dev, std::move(e->mount_point), std::move(e->fs_type)});
  }
  std::sort(out.devs_.begin(), out.devs_.end());
  out.devs_.erase(std::unique(out.devs_.begin(), out.devs_.end()), out.devs_.end());
  return out;
}

bool MountTable::contains(dev_t dev) const {
  return std::binary_search(devs_.begin(), devs_.end(), dev);
}

std::string MountTable::type_of(dev_t dev) const {
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
    if (it->dev == dev) return it->type;
  }
  return {};
}

std::unordered_map<std::string, std::string> MountTable::below(std::string_view real_root) const {
  std::unordered_map<std::string, std::string> out;
  std::string_view base = real_root;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  for (const auto& m : mounts_) {
    std::string_view p = m.point;
    if (base == "/") {
      if (p.size() < 2 || p[0] != '/') continue;
      p.remove_prefix(1);
    } else {
      if (p.size() <= base.size() + 1 || p.substr(0, base.size()) != base || p[base.size()] != '/')
        continue;
      p.remove_prefix(base.size() + 1);
    }
    // The later of two mounts on one point is the one on top.
    out[std::string(p)] = m.type;
  }
  return out;
}

}  // namespace quarrow::scanner
