// The report commands are registered and answer through the browser-mode bridge.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fixtures/build_paths.h"
#include "fixtures/fake_server.h"
#include "fixtures/serve_process.h"

namespace kitefin {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

TEST(ReportsBridge, CommandsAnswerRecordsEmptyListsOrMessages) {
  FakeServer provider;
  provider.route("/api/data/v1/get", [](const testing::RecordedRequest& request) {
    if (request.query.starts_with("reportName=RPTA_WEB_RZRQ_GGMX&")) {
      return FakeResponse::json(
          R"({"success":true,"code":0,"result":{"data":[{"DATE":"2025-06-12 00:00:00","RZYE":1,"RQYE":2,"RZRQYE":3,"RZJME":-4}]}})");
    }
    return FakeResponse::json(R"({"success":false,"code":9201,"result":null,"message":"返回数据为空"})");
  });
  provider.route(
      "/securities/api/data/v1/get",
      FakeResponse::json(R"({"success":true,"code":0,"result":{"data":[{"REPORT_DATE_NAME":"2025一季报",)"
                         R"("REPORT_DATE":"2025-03-31 00:00:00","PARENTNETPROFIT":"-","TOTALOPERATEREVE":"7.5"}]}})"));
  testing::TempDir data_home;
  const auto dir = data_home.path() / "com.kitefin.orla";
  std::filesystem::create_directories(dir);
  nlohmann::json config{
      {"origins", {{"eastmoney_datacenter", provider.origin()}, {"eastmoney_f10", provider.origin()}}}};
  std::ofstream(dir / "config.json") << config.dump();
  testing::ServeProcess serve(testing::kitefin_binary(), data_home.path());
  ASSERT_TRUE(serve.started());

  EXPECT_EQ(serve.call("fetch_margin", R"({"code":"sz000001"})"),
            R"({"ok":[{"date":"2025-06-12","rzye":1.0,"rqye":2.0,"rzrqye":3.0,"rzjme":-4.0}]})");
  EXPECT_EQ(serve.call("fetch_financials", R"({"code":"sz000001"})"),
            R"({"ok":{"report":"2025一季报","report_date":"2025-03-31","revenue":7.5,"revenue_yoy":null,)"
            R"("net_profit":null,"net_profit_yoy":null,"eps":null,"roe":null,"gross_margin":null,"debt_ratio":null}})");
  EXPECT_EQ(serve.call("fetch_lhb_detail", R"({"code":"sh600519"})"), R"({"ok":[]})");
  EXPECT_EQ(nlohmann::json::parse(serve.call("fetch_dividends", R"({"code":"sh600519"})")),
            (nlohmann::json{{"err", "分红响应无效"}}));
  EXPECT_EQ(nlohmann::json::parse(serve.call("fetch_margin", R"({"code":"600519"})")),
            (nlohmann::json{{"err", "无法识别代码: 600519"}}));
  EXPECT_TRUE(nlohmann::json::parse(serve.call("fetch_lhb_detail", "{}")).contains("err"));
}

}  // namespace
}  // namespace kitefin
