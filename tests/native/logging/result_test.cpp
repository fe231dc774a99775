// Errors with a code: the text the log and older callers read is the one
// they always read, and the code goes wherever the error goes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/result.h"

namespace {

using quarrow::ErrorCode;
using quarrow::fail;
using quarrow::Result;

// Each row gives an error, its full text and its wire name. Details fill the text in argument
// order: (2, 1) reads as requested 2, current 1.
TEST(ErrorCodes, TextsKeepTheirDetailsInOrder) {
  struct Case {
    quarrow::Error error;
    std::string text;
    std::string code;
  };
  // The path "/r/{}\n" shows that braces and newlines inside a detail are copied, not treated as
  // format text. fail() without a code yields "other".
  const Case cases[] = {
      {fail<ErrorCode::NoTree>(), "尚无扫描树（未开始扫描）", "no_tree"},
      {fail<ErrorCode::EpochMismatch>(2, 1), "代次不匹配: 请求 2 当前 1", "epoch_mismatch"},
      {fail<ErrorCode::CsvCreate>("/d/a: b.csv", "Permission denied"),
       "创建 CSV 失败: /d/a: b.csv: Permission denied", "csv_create"},
      {fail<ErrorCode::IdxOutOfRange>(7u, 3u), "idx 越界: 7 (共 3 节点)", "idx_out_of_range"},
      {fail<ErrorCode::RestoreAmbiguous>("/r/{}\n"), "恢复失败: 名称不唯一: /r/{}\n",
       "restore_ambiguous"},
      {fail("no such folder"), "no such folder", "other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message, c.text);
    EXPECT_EQ(quarrow::error_code_name(c.error.code), c.code) << c.text;
  }
}

TEST(ErrorCodes, EveryCodeIsOneWireNameOfLowerCaseWords) {
  std::set<std::string> seen;
// Expanded once for each entry of QUARROW_ERROR_CODES. insert().second is false for a repeated
// wire name, so duplicates fail; "other" must stay out of the list because it marks errors without
// a code.
#define QUARROW_CHECK_CODE(name, code, text)                  \
  EXPECT_TRUE(seen.insert(code).second) << code;              \
  EXPECT_EQ(quarrow::error_code_name(ErrorCode::name), code); \
  EXPECT_EQ(quarrow::error_code_text(ErrorCode::name), text); \
  EXPECT_EQ(std::string(code).find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
  QUARROW_ERROR_CODES(QUARROW_CHECK_CODE)
#undef QUARROW_CHECK_CODE
  EXPECT_FALSE(seen.count("other"));
}

Result<int> refused() {
  return fail<ErrorCode::TrashGone>("/r/x");
}

Result<void> handed_on() {
  auto r = refused();
  // failure() lets the error move between Results of different value types, here from int to void.
  if (!r) return r.failure();
  return {};
}

TEST(ErrorCodes, HandingAnErrorOnKeepsItsCode) {
  auto r = handed_on();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "不能移到回收站: 已不存在: /r/x");
  EXPECT_EQ(r.error_code(), ErrorCode::TrashGone);
  // A second hand-over, to a string Result, must not fall back to the plain message.
  Result<std::string> text = r.failure();
  EXPECT_EQ(text.error_code(), ErrorCode::TrashGone);
}

}  // namespace
