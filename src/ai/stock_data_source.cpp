/*
 * Provides two sources behind the StockDataSource interface. One answers its calls with an error
 * and sends nothing; the other forwards them to the matching extra::fetch_ operations, using
 * endpoints worked out once from the provider settings. Both are handed out as a shared_ptr to the
 * interface, so a caller such as gather_research_facts works the same with either and simply ends
 * up without facts from the first.
 */
#include "ai/stock_data_source.h"

#include "extra/candidates.h"
#include "extra/reports.h"
#include "extra/stock_data.h"

namespace kitefin::ai {

namespace {

// The label leads the message: "财务指标" gives "财务指标请求失败: 数据源尚未接入".
Error not_connected(const char* data_set) { return Error{std::string(data_set) + "请求失败: 数据源尚未接入"}; }

class UnavailableStockData : public StockDataSource {
 public:
  boost::asio::awaitable<Result<std::vector<Candidate>>> candidate_pool() override {
    co_return Error{"候选池为空（榜单接口可能变了或非交易时段）"};
  }
  boost::asio::awaitable<Result<FinancialReport>> financials(std::string) override {
    co_return not_connected("财务指标");
  }
  boost::asio::awaitable<Result<ShareInfo>> share_info(std::string) override { co_return not_connected("股本市值"); }
  boost::asio::awaitable<Result<std::vector<StockBoard>>> boards(std::string) override {
    co_return not_connected("所属板块");
  }
  boost::asio::awaitable<Result<std::vector<FlowDay>>> flow_history(std::string, unsigned) override {
    co_return not_connected("历史资金流");
  }
  boost::asio::awaitable<Result<std::vector<BillboardEntry>>> billboard(std::string) override {
    co_return not_connected("龙虎榜");
  }
};

class MarketStockData final : public StockDataSource {
 public:
  explicit MarketStockData(const ProviderConfig& providers) : endpoints_(extra::StockDataEndpoints::from(providers)) {}

  // The overrides here are plain functions, not coroutines: they hand the operation's own
  // awaitable to the caller, which adds no coroutine frame and passes the Result through
  // unchanged.
  boost::asio::awaitable<Result<std::vector<Candidate>>> candidate_pool() override {
    return extra::fetch_candidates(endpoints_);
  }
  boost::asio::awaitable<Result<FinancialReport>> financials(std::string code) override {
    return extra::fetch_financials(endpoints_, std::move(code));
  }
  boost::asio::awaitable<Result<ShareInfo>> share_info(std::string code) override {
    return extra::fetch_share_info(endpoints_, std::move(code));
  }
  boost::asio::awaitable<Result<std::vector<StockBoard>>> boards(std::string code) override {
    return extra::fetch_stock_boards(endpoints_, std::move(code));
  }
  boost::asio::awaitable<Result<std::vector<FlowDay>>> flow_history(std::string code, unsigned days) override {
    return extra::fetch_flow_history(endpoints_, std::move(code), days);
  }
  boost::asio::awaitable<Result<std::vector<BillboardEntry>>> billboard(std::string code) override {
    return extra::fetch_lhb_detail(endpoints_, std::move(code));
  }

 private:
  // Set in the constructor and shared by the six operations.
  extra::StockDataEndpoints endpoints_;
};

}  // namespace

std::shared_ptr<StockDataSource> unavailable_stock_data() { return std::make_shared<UnavailableStockData>(); }

std::shared_ptr<StockDataSource> market_stock_data(const ProviderConfig& providers) {
  return std::make_shared<MarketStockData>(providers);
}

}  // namespace kitefin::ai
