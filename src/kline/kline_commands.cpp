#include "kline/kline_commands.h"

#include "kline/kline_fetch.h"

namespace kitefin::kline {

namespace {

boost::asio::awaitable<CommandResult> fetch_kline_command(KlineEndpoints endpoints, std::string code,
                                                          std::string period, std::uint32_t count) {
  auto bars = co_await fetch_kline(std::move(endpoints), std::move(code), std::move(period), count);
  if (!bars) co_return CommandError(bars.error());
  co_return CommandResult(to_json(*bars));
}

}  // namespace

void register_kline_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing) {
  registry.add_async("fetch_kline", std::tuple{args::text("code"), args::text("period"), args::whole("count")},
                     [endpoints = KlineEndpoints::from(providers, timing)](
                         const CallContext&, std::string code, std::string period, std::uint32_t count) {
                       return fetch_kline_command(endpoints, std::move(code), std::move(period), count);
                     });
}

}  // namespace kitefin::kline
