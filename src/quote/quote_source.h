#pragma once
// An interchangeable real-time quote provider, and the constant list of them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lib/app_config.h"
#include "lib/result.h"
#include "net/http_fetcher.h"
#include "quote/quote.h"

namespace kitefin::quote {

using QuoteList = Result<std::vector<Quote>>;

class QuoteSource {
 public:
  virtual ~QuoteSource() = default;
  virtual std::string_view id() const = 0;    // "sina"
  virtual std::string_view name() const = 0;  // "新浪财经"
  // Quotes for the codes the provider could answer, in the provider's order.
  virtual boost::asio::awaitable<QuoteList> fetch(std::vector<std::string> codes) const = 0;
};

// Registry order is the order the settings page offers: Sina first.
class SourceRegistry {
 public:
  SourceRegistry(const ProviderConfig& providers, net::HttpTiming timing = {});

  // Exact, case-sensitive match on the id; nullptr when none.
  const QuoteSource* find(std::string_view id) const;
  const std::vector<std::unique_ptr<QuoteSource>>& all() const { return sources_; }

 private:
  std::vector<std::unique_ptr<QuoteSource>> sources_;
};

std::string unknown_source_text(std::string_view id);

}  // namespace kitefin::quote
