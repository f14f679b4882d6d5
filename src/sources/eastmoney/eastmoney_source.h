#pragma once

#include <chrono>
#include <string>

#include "quote/quote_source.h"

namespace kitefin::eastmoney {

// All convertible codes in one request to the push quote service; prices come scaled by 100.
class EastmoneySource final : public quote::QuoteSource {
 public:
  EastmoneySource(std::string push_origin, std::chrono::milliseconds timeout);

  std::string_view id() const override { return "eastmoney"; }
  std::string_view name() const override { return "东方财富"; }
  boost::asio::awaitable<quote::QuoteList> fetch(std::vector<std::string> codes) const override;

 private:
  std::string push_origin_;
  std::chrono::milliseconds timeout_;
};

}  // namespace kitefin::eastmoney
