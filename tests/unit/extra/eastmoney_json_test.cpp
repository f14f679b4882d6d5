// The shared Eastmoney shapes: push-service item lists and the data-center envelope.
#include "extra/eastmoney_json.h"

#include <gtest/gtest.h>

namespace kitefin::extra {
namespace {

std::vector<std::string> names(std::string_view text) {
  std::vector<std::string> out;
  const auto document = parse_json(text);
  for (const auto* item : diff_items(document)) out.push_back(item->value("f14", std::string{"?"}));
  return out;
}

TEST(DiffItems, ArrayOrObjectValuesInOrderAndNothingElse) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(R"({"data":{"diff":[{"f14":"a"},{"f14":"b"}]}})"), (Names{"a", "b"}));
  EXPECT_EQ(names(R"({"data":{"diff":{"0":{"f14":"a"},"1":{"f14":"b"}}}})"), (Names{"a", "b"}));
  for (const char* text : {R"({"data":null})", R"({"data":{"diff":"x"}})", "[1]", "not json", ""}) {
    EXPECT_TRUE(names(text).empty()) << text;
  }
}

TEST(ReadDataCenter, EnvelopeFieldsCountOnlyWithTheirJsonTypes) {
  struct Case {
    const char* text;
    bool success;
    std::optional<std::int64_t> code;
    bool has_rows;
    std::size_t rows;
    bool no_data;
  };
  const Case cases[] = {
      {R"({"success":true,"code":0,"result":{"data":[{"A":1},{"A":2}]}})", true, 0, true, 2, false},
      {R"({"success":false,"code":9201,"result":null})", false, 9201, false, 0, true},
      {R"({"success":"true","code":"9201","result":{"data":[]}})", false, std::nullopt, true, 0, false},
      {R"({"success":true,"result":{"data":{"0":{}}}})", true, std::nullopt, false, 0, false},
      {R"({"success":false,"code":9201.0})", false, std::nullopt, false, 0, false},
      {R"([{"success":true}])", false, std::nullopt, false, 0, false},
  };
  for (const auto& c : cases) {
    const auto answer = read_datacenter(c.text);
    ASSERT_TRUE(answer) << c.text;
    EXPECT_EQ(answer->success, c.success) << c.text;
    EXPECT_EQ(answer->code, c.code) << c.text;
    EXPECT_EQ(answer->has_rows, c.has_rows) << c.text;
    EXPECT_EQ(answer->rows.size(), c.rows) << c.text;
    EXPECT_EQ(answer->no_data(), c.no_data) << c.text;
  }
  EXPECT_FALSE(read_datacenter("<html>502</html>"));
  EXPECT_FALSE(read_datacenter(R"({"success":true,"result":{"data":[)"));
}

TEST(DataCenterDate, FirstTenCharactersOfATextOfAtLeastTen) {
  EXPECT_EQ(datacenter_date("2025-06-12 00:00:00"), "2025-06-12");
  EXPECT_EQ(datacenter_date("2025-06-12"), "2025-06-12");
  EXPECT_EQ(datacenter_date("2025-6-1"), "");
  EXPECT_EQ(datacenter_date(nullptr), "");
  EXPECT_EQ(datacenter_date(20250612), "");
  // Characters, not bytes: nine characters are short however many bytes they take, and a cut
  // never splits a character.
  EXPECT_EQ(datacenter_date("2025年6月1日"), "");
  EXPECT_EQ(datacenter_date("2025年06月12日 周四"), "2025年06月12");
}

}  // namespace
}  // namespace kitefin::extra
