#pragma once

#include <chrono>
#include <string>

#include "quote/quote_source.h"

namespace kitefin::sina {

// All requested codes in one request to the real-time list service; the answer is GBK text.
class SinaSource final : public quote::QuoteSource {
 public:
  SinaSource(std::string quote_origin, std::string web_origin, std::chrono::milliseconds timeout);

  std::string_view id() const override { return "sina"; }
  std::string_view name() const override { return "新浪财经"; }
  boost::asio::awaitable<quote::QuoteList> fetch(std::vector<std::string> codes) const override;

 private:
  std::string quote_origin_;
  std::string web_origin_;  // sent as Referer, without a trailing slash
  std::chrono::milliseconds timeout_;
};

}  // namespace kitefin::sina
