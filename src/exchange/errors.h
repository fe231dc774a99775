// The details that the errors of reading or writing ncdu's export carry, in
// one place. The errors themselves are codes of base/error_codes.h
// (ScanFileOpen, ScanFileRead, ScanFileWrite, ScanFileMalformed — whose
// offset counts the bytes of the JSON text, after decompression —,
// ScanFileDecompress, ScanFileCancelled), which the page maps to its own
// words; these texts only fill their "{}" and reach the log and the page's
// detail line as they are.
#pragma once

namespace quarrow::exchange::text {

// "the {gzip|zstd} data is incomplete", a detail of ScanFileDecompress
inline constexpr const char* INCOMPLETE = "{} 数据不完整";

// Details for ScanFileMalformed.
// "the file ends too early"
inline constexpr const char* TRUNCATED = "文件过早结束";
// "expected {what}"
inline constexpr const char* EXPECTED = "应为 {}";
// "unsupported format version {major}" (only major version 1 is known)
inline constexpr const char* BAD_VERSION = "不支持的格式版本 {}";
// "nested deeper than {levels} levels"
inline constexpr const char* TOO_DEEP = "嵌套超过 {} 层";
// "a text longer than {bytes} bytes"
inline constexpr const char* TOO_LONG = "文本超过 {} 字节";
// "field {name} has the wrong type"
inline constexpr const char* WRONG_TYPE = "字段 {} 类型错误";
// "an entry without a name"
inline constexpr const char* NO_NAME = "条目没有名称";
// "invalid number"
inline constexpr const char* BAD_NUMBER = "数值无效";
// "invalid escape"
inline constexpr const char* BAD_ESCAPE = "转义无效";
// "unexpected content after the end"
inline constexpr const char* TRAILING = "结尾后还有内容";
// "the root must be a folder"
inline constexpr const char* ROOT_NOT_FOLDER = "根条目必须是文件夹";

}  // namespace quarrow::exchange::text
