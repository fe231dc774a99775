/*
 * Packs each folder's files into one shared array, recording per folder where its run starts, and
 * finds a file's link identity by its array index.
 */
#include "scanner/imported.h"

namespace quarrow::scanner {

void ImportedFiles::add_folder(NodeIdx folder, uint64_t asize, uint64_t dsize,
                               const std::vector<StoredFile>& files, std::string_view names,
                               const std::vector<uint32_t>& name_at,
                               const std::vector<Link>& links) {
  if (ranges_.size() <= folder) ranges_.resize(folder + 1);
  // Must be taken before the loop appends: with 10 files held and 3 coming, first is 10 and the
  // folder owns indices 10 to 12.
  ranges_[folder] = Range{files_.size(), asize, dsize, static_cast<uint32_t>(files.size())};
  size_t next_link = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    StoredFile f = files[i];
    const std::string_view stored = names_.store(names.substr(name_at[i], f.name_len));
    f.name = stored.data();
    // files_.size() is the index this file is about to get, so links_ grows in ascending order,
    // which link_of's binary search needs.
    if ((f.flags & FILE_LINKED) && next_link < links.size())
      links_.emplace_back(files_.size(), links[next_link++]);
    files_.push_back(f);
  }
}

const ImportedFiles::Link* ImportedFiles::link_of(uint64_t index) const {
  auto it = std::lower_bound(links_.begin(), links_.end(), index,
                             [](const auto& l, uint64_t i) { return l.first < i; });
  if (it == links_.end() || it->first != index) return nullptr;
  return &it->second;
}

}  // namespace quarrow::scanner
