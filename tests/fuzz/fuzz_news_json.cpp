// The three news answers: any text through each parser, and the merge of what they give.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "feed/news_parser.h"
#include "net/text_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kitefin::feed;
  const std::string text = kitefin::net::decode_body(
      std::string_view(reinterpret_cast<const char*>(data), size), "application/json");
  (void)to_json(parse_telegraph(text, "https://cls.example.test")).dump();
  (void)to_json(parse_fast_news(text, "https://finance.example.test")).dump();
  NewsList stock = parse_stock_news(text, "1.600519", "贵州茅台");
  (void)to_json(newest_stock_news(std::move(stock))).dump();
  return 0;
}
