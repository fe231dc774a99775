// export_scan_report: the scan report of the current tree written into the
// user's Documents folder as "Quarrow-Report-<stamp>.html" and ".csv"
// (the pages themselves are report/report.h).
//
// Threading: finds the tree under the TreeState lock (tree_of), then keeps
// the tree's lock while it writes the CSV, never both at once. Runs on the
// command lane, never on the event loop.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include "base/logging.h"

#include "base/result.h"
#include "commands/states.h"
#include "report/report.h"

namespace quarrow::commands {

// Writes both files into `documents_dir` (made when missing) for the tree of
// `epoch`, stamped with `now`, its tables ordered by the size on disk (or
// the apparent size), with the page's advice (`verdicts`) in the Status
// column. On success the value is the HTML path; otherwise the exact error
// text, which names the file and the system's reason.
Result<nlohmann::ordered_json> export_report(
    TreeState& trees, uint64_t epoch, const std::string& lang, const std::string& documents_dir,
    const base::logging::DateTime& now, bool by_disk = true, const report::Verdicts& verdicts = {});

// The shown paths of the folders the report of `epoch` will list, so that
// the page can give its advice for each before it asks for the export.
Result<nlohmann::ordered_json> report_rows(TreeState& trees, uint64_t epoch, bool by_disk = true);

}  // namespace quarrow::commands
