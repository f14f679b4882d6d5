#pragma once
// An interchangeable real-time quote provider, and the constant list of them. The concrete
// providers live in sources/; the composition root (app/) puts them in the list.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lib/base/result.h"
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

// Registry order is the order the settings page offers.
class SourceRegistry {
 public:
  explicit SourceRegistry(std::vector<std::unique_ptr<QuoteSource>> sources) : sources_(std::move(sources)) {}

  // Exact, case-sensitive match on the id; nullptr when none.
  const QuoteSource* find(std::string_view id) const;
  const std::vector<std::unique_ptr<QuoteSource>>& all() const { return sources_; }

 private:
  std::vector<std::unique_ptr<QuoteSource>> sources_;
};

std::string unknown_source_text(std::string_view id);

}  // namespace kitefin::quote
