/*
 * Registers the K-line command: the endpoints are built once and kept in the handler, which copies
 * them into each `fetch_kline` call and passes the arguments on unchecked, since validation and
 * limits are applied there.
 */
#include "kline/kline_commands.h"

#include "kline/kline_fetch.h"
#include "lib/command/command_answer.h"

namespace kitefin::kline {

void register_kline_commands(CommandRegistry& registry, const ProviderConfig& providers, net::HttpTiming timing) {
  registry.add_async("fetch_kline", std::tuple{args::text("code"), args::text("period"), args::whole("count")},
                     [endpoints = KlineEndpoints::from(providers, timing)](
                         const CallContext&, std::string code, std::string period, std::uint32_t count) {
                       return as_command(fetch_kline(endpoints, std::move(code), std::move(period), count));
                     });
}

}  // namespace kitefin::kline
