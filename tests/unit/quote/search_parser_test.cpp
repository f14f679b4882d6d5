/*
 * Checks the stock search from both ends without a network: parse_search_hits turns an answer body
 * into hits, and suggest_query builds the query that asks for them. The parser never reports an
 * error; items it cannot use are skipped, and a body of the wrong shape gives an empty list.
 */
#include "quote/search_parser.h"

#include <gtest/gtest.h>

#include "fixtures/quote_fixtures.h"

namespace kitefin::quote {
namespace {

TEST(SearchParser, KeepsOnlyShanghaiAndShenzhenAShares) {
  const auto hits = parse_search_hits(testing::kEastmoneySearchAnswer);
  EXPECT_EQ(to_json(hits).dump(),
            R"([{"code":"sh600519","name":"贵州茅台","market":"沪A"},{"code":"sz000858","name":"五粮液","market":"深A"},)"
            R"({"code":"sz000799","name":"","market":""}])");
}

TEST(SearchParser, StopsAfterEightHits) {
  std::string body = R"({"QuotationCodeTable":{"Data":[)";
  // Ten usable items with codes 600000 to 600009. The first eight are kept in order, so the last
  // hit is sh600007.
  for (int i = 0; i < 10; ++i) {
    if (i) body += ',';
    body += R"({"Classify":"AStock","Code":"60000)" + std::to_string(i) + R"(","MktNum":"1","Name":"n"})";
  }
  body += "]}}";
  const auto hits = parse_search_hits(body);
  ASSERT_EQ(hits.size(), 8u);
  EXPECT_EQ(hits.front().code, "sh600000");
  EXPECT_EQ(hits.back().code, "sh600007");
}

TEST(SearchParser, ItemTests) {
  // Classify and MktNum must match exactly, so "astock" and "10" fail, and Code must be text. An
  // empty Code is still accepted, and Name may be missing.
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"Classify":"astock","Code":"1","MktNum":"1"})", 0},
      {R"({"Classify":"AStock","Code":600519,"MktNum":"1"})", 0},
      {R"({"Classify":"AStock","Code":"","MktNum":"0"})", 1},
      {R"({"Classify":"AStock","Code":"1","MktNum":"10"})", 0},
      {R"({"Classify":"AStock","Code":"1"})", 0},
      {R"(7)", 0},
  };
  for (const auto& [item, count] : cases) {
    const std::string body = std::string(R"({"QuotationCodeTable":{"Data":[)") + item + "]}}";
    EXPECT_EQ(parse_search_hits(body).size(), count) << item;
  }
  for (const char* body : {"", "null", R"({"QuotationCodeTable":null})", R"({"QuotationCodeTable":{"Data":{}}})"}) {
    EXPECT_TRUE(parse_search_hits(body).empty()) << body;
  }
}

TEST(SearchQuery, FormEncodesEachValueInOrder) {
  EXPECT_EQ(suggest_query("茅台", "5AE0C7B19F2D6A7E1C4B0F7D1E9A2C6B"),
            "input=%E8%8C%85%E5%8F%B0&type=14&token=5AE0C7B19F2D6A7E1C4B0F7D1E9A2C6B&count=10");
  EXPECT_EQ(suggest_query("", "T"), "input=&type=14&token=T&count=10");
  // A space becomes "+", so a literal plus has to become %2B to stay distinct. The tilde is
  // escaped as well.
  EXPECT_EQ(form_encode("gz mt&a=b/c+~"), "gz+mt%26a%3Db%2Fc%2B%7E");
}

}  // namespace
}  // namespace kitefin::quote
