/*
 * Supplies a StockDataSource with no provider behind it: its operations complete with an Error and
 * send no request.
 */
#include "ai/stock_data.h"

namespace kitefin::ai {

namespace {

// The label leads the message: "龙虎榜" gives "龙虎榜请求失败: 数据源尚未接入".
Error not_connected(const char* data_set) { return Error{std::string(data_set) + "请求失败: 数据源尚未接入"}; }

class UnavailableStockData final : public StockDataSource {
 public:
  // co_return makes the body a coroutine, so the error arrives through the awaited Result, just as
  // a failed fetch would.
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

}  // namespace

std::shared_ptr<StockDataSource> unavailable_stock_data() { return std::make_shared<UnavailableStockData>(); }

}  // namespace kitefin::ai
