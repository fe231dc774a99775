// Every text the user may see from reading or writing ncdu's export, in one
// place: they are the native side's words (Chinese, as every native error)
// that the page maps to its own.
#pragma once

namespace quarrow::exchange::text {

// "Cannot open the scan file {path}: {reason}"
inline constexpr const char* OPEN_FAILED = "无法打开扫描文件: {}: {}";
// "Cannot read the scan file: {reason}"
inline constexpr const char* READ_FAILED = "无法读取扫描文件: {}";
// "Cannot write the scan file: {reason}"
inline constexpr const char* WRITE_FAILED = "无法写入扫描文件: {}";
// "The scan file is damaged at byte {offset}: {detail}"; the offset counts
// the bytes of the JSON text, after decompression.
inline constexpr const char* MALFORMED = "扫描文件在第 {} 字节处有误: {}";
// "Decompression failed: {reason}"
inline constexpr const char* DECOMPRESS_FAILED = "扫描文件解压失败: {}";

// "the {gzip|zstd} data is incomplete", a detail of DECOMPRESS_FAILED
inline constexpr const char* INCOMPLETE = "{} 数据不完整";

// Details for MALFORMED.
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
// "reading was cancelled"
inline constexpr const char* CANCELLED = "读取已取消";

}  // namespace quarrow::exchange::text
