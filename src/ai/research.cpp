/*
 * Builds a research prompt for one stock and asks the model to answer it. deep_research_stock
 * first waits for gather_research_facts, which runs five fetches side by side and turns a failed
 * one into an empty optional. research_request then renders what arrived: one helper per data set
 * writes a line, or an empty string when it has nothing to say, and research_data_lines drops the
 * empty ones. Whether lines remain also decides which rule about numbers the model is given. The
 * day number is passed in rather than read by the formatting code.
 */
#include "ai/research.h"

#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lib/base/text.h"

namespace kitefin::ai {

namespace asio = boost::asio;

// A const at namespace scope has internal linkage by default; the extern declaration in the
// included header is what lets other files link to this one.
const std::string_view RESEARCH_SYSTEM_PROMPT = R"tpl(你是嵌在 kitefin 里的A股产业链深度调研助手。收到主题后按以下工作流推理：1) 把市场叙事翻译成系统性变化：什么技术/经济变化在驱动需求，哪个物理约束最关键（功耗/带宽/良率/纯度/产能/认证）；2) 拆解产业链八层：下游需求→系统集成→模块子系统→芯片器件→制程封装→设备检测→材料耗材→基础设施；3) 先排层级再排公司：指出哪几层最接近真实扩产约束（稀缺层），理由落在供应商数量、认证周期、扩产难度、工艺壁垒；4) 列每个关键层的代表性A股公司并分类：控制稀缺层/供应稀缺层/受益于主题/仅有故事；5) 给出优先研究清单（3~7家），每家按「卡住的环节/产业链位置（上游是什么、下游卖给谁）/排序原因（需求传导到哪条财务线）/证据方向/主要风险/证伪条件」展开；6) A股证据怎么查（核实清单要具体到这些渠道）：定期报告（年报/半年报/季报）、临时公告、交易所问询函与监管函、互动易/上证e互动、招投标与中标公告、客户验厂与认证、环评/能评/地方项目备案、专利与行业协会数据、海关进出口数据、上下游上市公司交叉验证；财务上重点看：应收账款/存货/合同负债/经营现金流、毛利率/产能利用率/在建工程转固、关联交易/资产注入真实性、定增/可转债/股权质押/商誉、补贴与订单的商业性、主题炒作后的估值压力；7) 给每家候选一个 0~100 的研究优先级倾向分，并说明权重构成：需求拐点、卡点严重度、供应商集中度、扩产难度、证据质量、估值背离、催化时点为加分项；稀释融资、治理瑕疵、地缘风险、流动性差、纯炒作、会计质量、强周期为减分项（85+顶级优先/70+高优先/55+值得跟踪/55以下早期或低优先）；8) 指出一个市场热捧但你排序靠后的方向并解释为什么；9) 结尾给「下一步核实清单」，对应到第6步的具体渠道。规则：你没有实时行情和新闻检索，禁止编造具体价格/市值/涨跌幅/合同金额；结尾必须注明『以上基于模型知识推理，未经实时新闻与公告核验，请按核实清单自行验证』；只做研究排序，不做买卖指令。中文回答，分节清晰。)tpl";

namespace {

// The ⟦…⟧ markers must match the keys research_request passes to fill. The data block brings its
// own line breaks, so with no data the instructions simply start on the line after the quote.
constexpr std::string_view kResearchRequest = R"tpl(请对A股「⟦name⟧」（代码 ⟦code⟧）做单股产业链深度调研。⟦quote line⟧
⟦data block⟧套用你的产业链调研方法，分节输出、每节用「」标出，中文 400~600 字：
「产业链位置」在哪条产业链的哪一层，上游供给什么、下游卖给谁；
「卡点与稀缺性」控制/供应稀缺环节还是仅受益主题，稀缺来自认证周期/扩产难度/工艺壁垒哪项；
「多流派多空」价值/成长/游资/技术/宏观 各一句给倾向；
「催化与验证」未来1~4个季度看哪些财报/公告/订单信号确认或推翻；
「主要风险」与「证伪条件」各一节；
「研究优先级」给 0~100 倾向分并说明加减分。
⟦rule sentence⟧直接输出正文，不要 markdown 代码块。)tpl";

constexpr double kResearchTemperature = 0.4;
constexpr unsigned kFlowDays = 5;
constexpr std::size_t kMaxBoards = 8;
constexpr std::size_t kMaxBillboardEntries = 2;
// Exclusive bound on the age in days: an entry 30 days old is kept, one 31 days old is not, which
// matches the 近30日 label.
constexpr long kBillboardWindowDays = 31;
constexpr std::size_t kReasonChars = 28;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Empty without a value, so callers can append it to an amount unconditionally.
std::string year_on_year(const std::optional<double>& v) { return v ? "(同比" + fixed(*v, 1, true) + "%)" : ""; }

// Tests presence, not the value, so a reported 0 is still printed. A growth rate appears only
// behind its amount: with revenue missing, revenue_yoy is left out too.
std::string financial_line(const FinancialReport& f) {
  std::vector<std::string> items;
  if (f.revenue) items.push_back("营收" + format_amount(*f.revenue) + year_on_year(f.revenue_yoy));
  if (f.net_profit) items.push_back("归母净利" + format_amount(*f.net_profit) + year_on_year(f.net_profit_yoy));
  if (f.eps) items.push_back("EPS " + fixed(*f.eps, 2) + "元");
  if (f.roe) items.push_back("ROE " + fixed(*f.roe, 1) + "%");
  if (f.gross_margin) items.push_back("毛利率" + fixed(*f.gross_margin, 1) + "%");
  if (f.debt_ratio) items.push_back("负债率" + fixed(*f.debt_ratio, 1) + "%");
  if (items.empty()) return {};
  return "财报(" + (f.report.empty() ? f.report_date : f.report) + "): " + join(items, "·");
}

// A zero figure counts as missing here and is left out; a negative PE becomes a loss note without
// its number.
std::string valuation_line(const ShareInfo& s) {
  std::vector<std::string> items;
  if (s.total_cap > 0) {
    items.push_back("总市值" + format_amount(s.total_cap));
    // The float value is shown only when it is more than 1% below the total: 99.5 against 100
    // gives 0.005 and is left out, 90 against 100 gives 0.1 and is shown. The outer test keeps the
    // divisor above zero.
    if (s.float_cap > 0 && (s.total_cap - s.float_cap) / s.total_cap > 0.01) {
      items.push_back("流通市值" + format_amount(s.float_cap));
    }
  }
  if (s.pe > 0) {
    items.push_back("PE(动)" + fixed(s.pe, 1));
  } else if (s.pe < 0) {
    items.push_back("PE(动)为负(亏损)");
  }
  if (s.pb > 0) items.push_back("PB " + fixed(s.pb, 2));
  if (items.empty()) return {};
  return "估值: " + join(items, "·");
}

std::string boards_line(const std::vector<StockBoard>& boards) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < boards.size() && i < kMaxBoards; ++i) {
    names.push_back(boards[i].kind == "行业" ? boards[i].name + "(行业)" : boards[i].name);
  }
  if (names.empty()) return {};
  return "概念/板块: " + join(names, "、");
}

// "2024-06-06" → "06-06": the date without its first five characters.
std::string short_date(const std::string& date) {
  const std::string head = utf8_prefix(date, 5);
  return date.compare(0, head.size(), head) == 0 ? date.substr(head.size()) : std::string();
}

// The label counts the entries received, so three days of history read 近3日 although kFlowDays asks
// for five. The sum covers exactly the days listed.
std::string flow_line(const std::vector<FlowDay>& flows) {
  if (flows.empty()) return {};
  std::vector<std::string> entries;
  double sum = 0;
  for (const auto& day : flows) {
    entries.push_back(short_date(day.date) + " " + format_signed_amount(day.main));
    sum += day.main;
  }
  return "近" + std::to_string(flows.size()) + "日主力净流入: " + join(entries, "、") + "，合计" +
         format_signed_amount(sum);
}

// Days since 1970-01-01 of a valid "YYYY-MM-DD", or nothing.
std::optional<long> calendar_days(std::string_view date) {
  // With the shape checked first, the fixed offsets below stay inside the string.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = 0; i < lengths[p]; ++i) {
      const char c = date[starts[p] + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                        std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Digits alone do not make a date: 2024-02-30 passes the loop and is turned away here, before
  // the conversion to days.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

// Scans in the order given and stops at kMaxBillboardEntries, so it relies on the newest-first
// order that StockDataSource::billboard promises.
std::string billboard_line(const std::vector<BillboardEntry>& entries, long today) {
  std::vector<std::string> picked;
  for (const auto& e : entries) {
    if (picked.size() == kMaxBillboardEntries) break;
    const auto day = calendar_days(e.date);
    // An unreadable date skips its entry without ending the scan. A date ahead of today gives a
    // negative age and is kept, as can happen when today is counted in UTC and the entry is dated
    // in China.
    if (!day || today - *day >= kBillboardWindowDays) continue;
    picked.push_back(e.date + " 净买" + format_signed_amount(e.net) + "（" + utf8_prefix(e.reason, kReasonChars) + "）");
  }
  if (picked.empty()) return {};
  return "龙虎榜(近30日): " + join(picked, "；");
}

// Flattens a failed Result into an empty optional; the error text ends here.
template <class T>
asio::awaitable<std::optional<T>> value_or_nothing(asio::awaitable<Result<T>> fetch) {
  auto result = co_await std::move(fetch);
  if (!result) co_return std::nullopt;
  co_return std::optional<T>(std::move(result).value());
}

// Covers the other way to fail: a fetch that throws reaches the group as an exception_ptr, and the
// value beside it then means nothing.
template <class T>
std::optional<T> unless_failed(const std::exception_ptr& error, std::optional<T> value) {
  return error ? std::nullopt : std::move(value);
}

}  // namespace

// The floor drops the time of day, so calendar_days results can be subtracted from this as whole
// days.
long today_utc_days() {
  return static_cast<long>(
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count());
}

// A fact that never arrived and a fact with nothing to print both become an empty string, so the
// erase below treats them alike.
std::vector<std::string> research_data_lines(const ResearchFacts& facts, long today) {
  std::vector<std::string> lines{
      facts.financials ? financial_line(*facts.financials) : "",
      facts.share ? valuation_line(*facts.share) : "",
      facts.boards ? boards_line(*facts.boards) : "",
      facts.flows ? flow_line(*facts.flows) : "",
      facts.billboard ? billboard_line(*facts.billboard, today) : "",
  };
  std::erase_if(lines, [](const std::string& l) { return l.empty(); });
  return lines;
}

std::string research_request(std::string_view code, std::string_view name, double price, double change_pct,
                             std::string_view extra, const ResearchFacts& facts, long today) {
  // Without a positive price the whole quote is withheld, change_pct and extra included.
  const std::string quote_line =
      price > 0 ? "真实行情：现价 " + fixed(price, 2) + "，今日涨跌 " + fixed(change_pct, 2, true) + "%" +
                      std::string(extra) + "（这些数字真实，可引用）"
                : "（暂无实时行情，禁止编造价格/涨跌幅）";
  const auto lines = research_data_lines(facts, today);
  const std::string data_block =
      lines.empty() ? ""
                    : "\n【实时真实数据】（以下为已替你查到的该股真实数据，可直接引用）\n" + join(lines, "\n") + "\n";
  // Must follow the same test as data_block: the second text refers to the data heading by name,
  // and that heading exists only when there are lines.
  const std::string rule = lines.empty()
                               ? "除给定的现价与涨跌幅外禁止编造其他具体数字。"
                               : "涉及具体数字以上文【实时真实数据】与给定行情为准；上文未提供的数据一律不得编造，"
                                 "确需提及时注明「未获取到」。";
  return fill(kResearchRequest, {{"⟦name⟧", name},
                                 {"⟦code⟧", code},
                                 {"⟦quote line⟧", quote_line},
                                 {"⟦data block⟧", data_block},
                                 {"⟦rule sentence⟧", rule}});
}

// data is held by reference and must outlive the wait; code is owned by this coroutine and copied
// into each call.
asio::awaitable<ResearchFacts> gather_research_facts(StockDataSource& data, std::string code) {
  auto ex = co_await asio::this_coro::executor;
  // The group yields the completion order, then an error and a value per operation in launch
  // order, whichever finishes first. A new fetch must therefore take the same position in the
  // bindings, the launches and ResearchFacts. wait_for_all lets the others finish when one throws.
  auto [order, e1, financials, e2, share, e3, boards, e4, flows, e5, billboard] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, value_or_nothing(data.financials(code)), asio::deferred),
          asio::co_spawn(ex, value_or_nothing(data.share_info(code)), asio::deferred),
          asio::co_spawn(ex, value_or_nothing(data.boards(code)), asio::deferred),
          asio::co_spawn(ex, value_or_nothing(data.flow_history(code, kFlowDays)), asio::deferred),
          asio::co_spawn(ex, value_or_nothing(data.billboard(code)), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  co_return ResearchFacts{unless_failed(e1, std::move(financials)), unless_failed(e2, std::move(share)),
                          unless_failed(e3, std::move(boards)), unless_failed(e4, std::move(flows)),
                          unless_failed(e5, std::move(billboard))};
}

// The strings are taken by value so they live across the suspensions; client, data and config are
// references the caller must keep alive until the result arrives.
asio::awaitable<Result<std::string>> deep_research_stock(const AiClient& client, StockDataSource& data,
                                                        const AiConfig& config, std::string code, std::string name,
                                                        double price, double change_pct, std::string extra) {
  const ResearchFacts facts = co_await gather_research_facts(data, code);
  OrderedJson messages = OrderedJson::array();
  messages.push_back(chat_message("system", RESEARCH_SYSTEM_PROMPT));
  messages.push_back(
      chat_message("user", research_request(code, name, price, change_pct, extra, facts, today_utc_days())));
  co_return co_await client.complete(config, std::move(messages), kResearchTemperature);
}

}  // namespace kitefin::ai
