/*
 * Toggles the main window, the band window and, if asked, the tray icon with one key, and
 * registers the commands that grab and release it. `hidden_` is the whole state: empty means the
 * next press hides, filled means it restores, unless a window has become visible in the meantime.
 */
#include "lib/desktop/global_hotkey.h"

#include <utility>

namespace kitefin {

BossKey::BossKey(WindowPlatform& windows, std::function<void(bool)> show_tray)
    : windows_(windows), show_tray_(std::move(show_tray)) {}

// A window whose visibility cannot be told counts as hidden.
bool BossKey::shown(WindowLabel window) { return windows_.is_visible(window).value_or(false); }

void BossKey::press() {
  const bool main = shown(WindowLabel::main);
  const bool band = shown(WindowLabel::band);
  // A window the user opened meanwhile (from the tray) means this press hides again.
  if (hidden_ && !main && !band) {
    if (hidden_->main) windows_.show(WindowLabel::main);
    if (hidden_->band) windows_.show(WindowLabel::band);
    if (hidden_->tray) show_tray_(true);
    hidden_.reset();
    return;
  }
  const bool tray = hidden_ ? hidden_->tray : false;  // the icon may still be away from the last press
  // The record is replaced, not merged. If main and band were hidden and only main was reopened,
  // this press records main alone, and the next one restores only main. A tray icon that is still
  // away stays recorded, even if `hide_tray_` has been switched off since.
  hidden_ = Hidden{main, band, tray || hide_tray_};
  if (main) windows_.hide(WindowLabel::main);
  if (band) windows_.hide(WindowLabel::band);
  if (hide_tray_ && !tray) show_tray_(false);
}

void register_hotkey_commands(CommandRegistry& registry, GlobalHotkey& hotkey, BossKey& boss) {
  registry.add_sync("plugin:hotkey|set", std::tuple{args::text("accelerator"), args::boolean("hide_tray")},
                    [&hotkey, &boss](const CallContext&, std::string accelerator, bool hide_tray) {
                      // The tray choice is stored only after the grab succeeds, so a refused
                      // combination changes neither setting. The callback refers to `boss`, which
                      // must outlive the grab.
                      if (auto grabbed = hotkey.set(accelerator, [&boss] { boss.press(); }); !grabbed) {
                        return CommandError(grabbed.error());
                      }
                      boss.set_hide_tray(hide_tray);
                      return null_answer();
                    });
  registry.add_sync("plugin:hotkey|clear", std::tuple{}, [&hotkey](const CallContext&) {
    hotkey.clear();
    return null_answer();
  });
}

}  // namespace kitefin
