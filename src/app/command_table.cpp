/*
 * Fills the core's registry by passing it to each feature's register function, mostly together
 * with the provider configuration. What only some features need is handed over here too: the
 * secrets, the window shell, the event channel and the quote sources.
 */
#include "app/command_table.h"

#include "ai/ai_commands.h"
#include "app/quote_sources.h"
#include "extra/candidates.h"
#include "extra/market_boards.h"
#include "extra/reports.h"
#include "extra/stock_data.h"
#include "feed/feed_commands.h"
#include "kline/kline_commands.h"
#include "lib/command/core_commands.h"
#include "lib/window/window_shell.h"
#include "quote/quote_commands.h"

namespace kitefin {

void register_commands(Core& core, WindowShell& shell) {
  register_store_commands(core.registry);
  register_secret_commands(core.registry, *core.secrets);
  register_app_info(core.registry, core.app, core.providers);
  register_window_commands(core.registry, shell);
  // Built once and handed to both the quote and the feed registration, so the two work with the
  // same immutable set of sources.
  const auto quote_sources = make_quote_sources(core.providers);
  quote::register_quote_commands(core.registry, quote_sources, core.providers);
  extra::register_stock_data_commands(core.registry, core.providers);
  extra::register_market_board_commands(core.registry, core.providers);
  extra::register_candidate_commands(core.registry, core.providers);
  extra::register_report_commands(core.registry, core.providers);
  kline::register_kline_commands(core.registry, core.providers);
  feed::register_feed_commands(core.registry, core.providers, quote_sources);
  ai::register_ai_commands(core.registry, core.providers, core.events, ai::market_stock_data(core.providers));
}

}  // namespace kitefin
