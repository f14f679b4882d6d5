/*
 * Resolves page URLs to embedded assets and supplies the content type and security policy that go
 * with them. A URL is stripped of its origin, cut at the query or fragment, percent-decoded and
 * then looked up by exact path. Each failing step gives a null pointer, so an unknown page and a
 * malformed escape look the same to the caller. The lookup hands out pointers into the embedded
 * list, not copies.
 */
#include "shell/assets.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kitefin {

const Asset* find_asset(std::string_view path) {
  const auto& all = embedded_assets();
  auto it = std::find_if(all.begin(), all.end(), [&](const Asset& a) { return a.path == path; });
  return it == all.end() ? nullptr : &*it;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".webp", "image/webp"},
  }};
  // Suffixes are compared case-sensitively, so "a.PNG" falls through to the generic binary type.
  for (const auto& [ext, type] : kTypes) {
    // The length test keeps the unsigned subtraction from wrapping when the path is shorter than
    // the extension.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must exist: in "%4" i + 2 is 2 and the size is 2, so it is refused, while "%41"
    // has size 3 and passes.
    if (i + 2 >= in.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = hex(in[i + 1]);
    const int lo = hex(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a "/". The result is raw bytes; it is not checked to be UTF-8.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

const Asset* asset_for_url(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return nullptr;
  std::string_view path = url.substr(origin.size());
  // Cut before decoding, so an escaped "%3F" remains part of the path instead of starting a query.
  // With neither mark present, npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  auto decoded = percent_decode(path);
  if (!decoded) return nullptr;
  return find_asset(decoded->empty() ? "index.html" : *decoded);
}

}  // namespace kitefin

namespace kitefin {

namespace {

// "https://host[:port]" of an origin value that may go on with a path; nothing for a value that
// could end the directive or add a source.
std::string_view origin_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || url.find_first_of(" \t\r\n;,'\"") != std::string_view::npos) return {};
  const std::size_t path = url.find('/', scheme + 3);
  return path == std::string_view::npos ? url : url.substr(0, path);
}

}  // namespace

std::string content_security_policy(std::string_view holiday_data) {
  std::string connect = "connect-src 'self'";
  // A value with no usable origin adds no source, which leaves connections limited to the app's
  // own origin.
  if (const std::string_view origin = origin_of(holiday_data); !origin.empty()) {
    connect += ' ';
    connect += origin;
  }
  return "default-src 'self'; script-src 'self'; "
         "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
         "font-src 'self' https://fonts.gstatic.com data:; img-src 'self' data: blob:; " +
         connect + "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace kitefin
