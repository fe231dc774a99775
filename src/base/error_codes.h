// The errors that the pages tell apart, in one table: each has a name in
// the code, a code on the wire (the `code` beside the text of a refused
// call, a quarrow-host error line and an event carrying an error) and the
// exact text that the log keeps and older callers read. A "{}" stands for
// the detail that the text carries (a path, a number, the system's reason),
// filled in order by fail(code, ...).
//
// The page maps each code to a message in the user's language
// (frontend/src/app/nativeErrors.ts); its unit test reads this table, so a
// code added here without a message there fails that test. Every other
// error is `other`: its text is all there is.
#pragma once

#include <cstddef>
#include <string_view>

// X(name, wire code, text)
#define QUARROW_ERROR_CODES(X)                                                       \
  X(NoTree, "no_tree", "尚无扫描树（未开始扫描）")                                   \
  X(EpochMismatch, "epoch_mismatch", "代次不匹配: 请求 {} 当前 {}")                  \
  X(ScanNotDone, "scan_not_done", "扫描尚未完成")                                    \
  X(PathMissing, "path_missing", "路径不存在: {}")                                   \
  X(IdxOutOfRange, "idx_out_of_range", "idx 越界: {} (共 {} 节点)")                  \
  X(NodeDetached, "node_detached", "节点已移出扫描树: {}")                           \
  X(FindEmptyName, "find_empty_name", "查找失败: 空的名称")                          \
  X(NoDocumentsDir, "no_documents_dir", "无法定位文档目录: {}")                      \
  X(CsvCreate, "csv_create", "创建 CSV 失败: {}: {}")                                \
  X(CsvWrite, "csv_write", "写入 CSV 失败: {}: {}")                                  \
  X(HtmlWrite, "html_write", "写入 HTML 失败: {}: {}")                               \
  X(TrashRoot, "trash_root", "不能移到回收站: 扫描根目录")                           \
  X(TrashOutside, "trash_outside", "不能移到回收站: 不在扫描范围内: {}")             \
  X(TrashNotInTree, "trash_not_in_tree", "不能移到回收站: 不在扫描树中: {}")         \
  X(TrashGone, "trash_gone", "不能移到回收站: 已不存在: {}")                         \
  X(TrashNoTrash, "trash_no_trash", "不能移到回收站: 该文件系统没有回收站: {}")      \
  X(TrashAmbiguous, "trash_ambiguous", "不能移到回收站: 名称不唯一: {}")             \
  X(TrashInTrash, "trash_in_trash", "已在回收站中: {}")                              \
  X(TrashFailed, "trash_failed", "移到回收站失败: {}")                               \
  X(RestoreNotInTrash, "restore_not_in_trash", "无法恢复: 回收站中没有此项: {}")     \
  X(RestoreTaken, "restore_taken", "无法恢复: 原位置已被占用: {}")                   \
  X(RestoreAmbiguous, "restore_ambiguous", "恢复失败: 名称不唯一: {}")               \
  X(RestoreNotInTree, "restore_not_in_tree", "恢复失败: 原位置不在当前扫描树中: {}") \
  X(RestoreFailed, "restore_failed", "恢复失败: {}")

namespace quarrow {

enum class ErrorCode {
  Other,  // no entry of the table: the text alone says what went wrong
#define QUARROW_ERROR_CODE_ENUM(name, code, text) name,
  QUARROW_ERROR_CODES(QUARROW_ERROR_CODE_ENUM)
#undef QUARROW_ERROR_CODE_ENUM
};

namespace detail {
struct ErrorCodeEntry {
  std::string_view code;
  std::string_view text;
};

inline constexpr ErrorCodeEntry ERROR_CODE_TABLE[] = {{"other", "{}"},
#define QUARROW_ERROR_CODE_ENTRY(name, code, text) {code, text},
                                                      QUARROW_ERROR_CODES(QUARROW_ERROR_CODE_ENTRY)
#undef QUARROW_ERROR_CODE_ENTRY
};

constexpr std::size_t placeholders(std::string_view text) {
  std::size_t n = 0;
  for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
  return n;
}
}  // namespace detail

// The code as the wire spells it ("epoch_mismatch"; "other" for Other).
constexpr std::string_view error_code_name(ErrorCode code) {
  return detail::ERROR_CODE_TABLE[static_cast<std::size_t>(code)].code;
}

// The text with its "{}" placeholders, as the table writes it.
constexpr std::string_view error_code_text(ErrorCode code) {
  return detail::ERROR_CODE_TABLE[static_cast<std::size_t>(code)].text;
}

// How many details the code's text carries.
constexpr std::size_t error_code_details(ErrorCode code) {
  return detail::placeholders(error_code_text(code));
}

}  // namespace quarrow
