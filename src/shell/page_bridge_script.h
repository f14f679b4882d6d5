#pragma once
// The script a desktop shell runs in every page before the page's own: the one bridge client
// (ui/bridge_client.js, embedded with the pages) followed by the shell's adapter for its
// message channel, which builds window.__KITEFIN__ from it.

#include <string>
#include <string_view>

#include "shell/assets.h"

namespace kitefin {

inline constexpr std::string_view kBridgeClientAsset = "bridge_client.js";

// Without the client (it is built in with the pages, so never in practice) the script is empty
// and the pages run as a plain preview, as they would without a shell.
inline std::string page_bridge_script(std::string_view adapter) {
  const Asset* client = find_asset(kBridgeClientAsset);
  if (!client) return {};
  std::string script(client->bytes);
  script += '\n';
  script += adapter;
  return script;
}

}  // namespace kitefin
