/*
 * Gathers the candidate pool over HTTP: it builds the ranking URLs, fetches them and leaves
 * reading and merging to the parser functions. The three Eastmoney requests finish before the
 * Tencent fallback is considered. A failed request counts as an empty list, so the caller gets an
 * error only when the merged pool is empty.
 */
#include "extra/candidates.h"

#include <optional>
#include <string>
#include <utility>

#include "lib/base/async.h"
#include "lib/command/command_answer.h"

namespace kitefin::extra {

namespace {

using boost::asio::awaitable;

// The body, or nothing: a failing source only shrinks the pool.
awaitable<std::optional<std::string>> body_or_nothing(net::HttpTiming timing, std::string url, std::string referer) {
  auto body = co_await net::HttpFetcher(timing).get_text(std::move(url), std::move(referer));
  if (!body) co_return std::nullopt;
  co_return std::move(body).value();
}

// `sort_field` names the ranking key: "f3" and "f62" are the fields the parser reads as change_pct
// and main_flow.
std::string eastmoney_ranking_url(const StockDataEndpoints& endpoints, const char* sort_field) {
  return endpoints.eastmoney_push + "/api/qt/clist/get?pn=1&pz=35&po=1&np=1&fltt=2&invt=2&fid=" + sort_field +
         "&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:7,m:1+t:3&fields=f2,f3,f8,f12,f13,f14,f62&ut=" +
         endpoints.list_token;
}

std::string billboard_url(const StockDataEndpoints& endpoints) {
  return endpoints.eastmoney_datacenter +
         "/api/data/v1/get?sortColumns=TRADE_DATE&sortTypes=-1&pageSize=200&pageNumber=1"
         "&reportName=RPT_DAILYBILLBOARD_DETAILSNEW&columns=SECURITY_CODE&source=WEB&client=WEB";
}

std::string tencent_rank_url(const StockDataEndpoints& endpoints) {
  return endpoints.tencent_rank +
         "/cgi/cgi-bin/rank/hs/getBoardRankList?board_code=aStock&sort_type=turnover&direct=down&offset=0&count=80";
}

std::vector<Candidate> list_from(const std::optional<std::string>& body) {
  return body ? parse_candidate_list(*body) : std::vector<Candidate>{};
}

}  // namespace

awaitable<Result<std::vector<Candidate>>> fetch_candidates(StockDataEndpoints endpoints) {
  // Results are read by position below: 0 gainers, 1 inflows, 2 billboard. The order of the pushes
  // must match.
  std::vector<awaitable<std::optional<std::string>>> requests;
  requests.push_back(body_or_nothing(endpoints.timing, eastmoney_ranking_url(endpoints, "f3"), endpoints.quote_referer));
  requests.push_back(body_or_nothing(endpoints.timing, eastmoney_ranking_url(endpoints, "f62"), endpoints.quote_referer));
  requests.push_back(body_or_nothing(endpoints.timing, billboard_url(endpoints), endpoints.datacenter_referer));
  const auto bodies = co_await task::all_of(std::move(requests));

  CandidateLists lists{.gainers = list_from(bodies[0]), .inflows = list_from(bodies[1])};
  // Without a billboard body the set stays empty, so every candidate simply keeps on_lhb false.
  const auto billboard = bodies[2] ? parse_billboard_codes(*bodies[2]) : std::set<std::string>{};
  // One non-empty list is enough to skip Tencent. Otherwise its single ranking replaces both
  // lists, while the billboard marks fetched above still apply.
  if (lists.gainers.empty() && lists.inflows.empty()) {
    const auto ranking = co_await body_or_nothing(endpoints.timing, tencent_rank_url(endpoints), endpoints.tencent_referer);
    if (ranking) lists = rank_lists(parse_tencent_rank(*ranking));
  }
  auto pool = merge_candidates(lists, billboard);
  if (pool.empty()) co_return Error{kCandidatePoolEmptyText};
  co_return pool;
}

void register_candidate_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing) {
  const auto endpoints = StockDataEndpoints::from(providers, timing);
  // The lambda keeps its own endpoints and fetch_candidates takes them by value, so a running
  // coroutine doesn't depend on the lambda's copy.
  registry.add_async("fetch_candidates", std::tuple{},
                     [endpoints](const CallContext&) { return as_command(fetch_candidates(endpoints)); });
}

}  // namespace kitefin::extra
