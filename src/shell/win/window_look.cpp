#include "shell/win/window_look.h"

#include <dwmapi.h>

#include "shell/win/win_support.h"

#include <nlohmann/json.hpp>

namespace kitefin::win {

namespace {

// The pages' --bg (app.css: night, body.day) and the band's panel (band.css).
constexpr Rgb kNight{0x0e, 0x0e, 0x11};
constexpr Rgb kDay{0xf1, 0xeb, 0xdf};
constexpr Rgb kBand{0x0a, 0x0c, 0x10};

std::string theme_of(const std::optional<std::string>& settings_json) {
  if (!settings_json) return "auto";
  const nlohmann::json settings = nlohmann::json::parse(*settings_json, nullptr, false);
  if (!settings.is_object()) return "auto";
  const auto theme = settings.find("theme");
  return theme != settings.end() && theme->is_string() ? theme->get<std::string>() : "auto";
}

}  // namespace

Rgb page_background(WindowLabel label, const std::optional<std::string>& settings_json, int local_hour) {
  if (label == WindowLabel::band) return kBand;
  const std::string theme = theme_of(settings_json);
  if (theme == "day") return kDay;
  if (theme == "night") return kNight;
  return local_hour >= 6 && local_hour < 18 ? kDay : kNight;
}

int corner_radius(WindowLabel label) { return label == WindowLabel::band ? 14 : 18; }

// Windows 11 is build 22000 and later. Asked of ntdll, whose answer no manifest shapes; some
// systems (wine) accept the corner attribute without drawing anything for it.
bool rounds_frames_itself() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version = find_export<GetVersion>(L"ntdll.dll", "RtlGetVersion");
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return get_version && get_version(&version) == 0 && version.dwMajorVersion >= 10 && version.dwBuildNumber >= 22000;
}

bool round_corners_by_system(HWND window) {
  if (!rounds_frames_itself()) return false;
  // DWMWA_WINDOW_CORNER_PREFERENCE and DWMWCP_ROUND.
  constexpr DWORD kCornerPreference = 33;
  const int round = 2;
  return SUCCEEDED(DwmSetWindowAttribute(window, kCornerPreference, &round, sizeof round));
}

void set_rounded_region(HWND window, int radius_px) {
  RECT frame{};
  if (!GetWindowRect(window, &frame)) return;
  const int diameter = radius_px * 2;
  // The system owns the region once set; SetWindowRgn frees the one before.
  HRGN region = CreateRoundRectRgn(0, 0, frame.right - frame.left + 1, frame.bottom - frame.top + 1, diameter, diameter);
  if (region && !SetWindowRgn(window, region, TRUE)) DeleteObject(region);
}

}  // namespace kitefin::win
