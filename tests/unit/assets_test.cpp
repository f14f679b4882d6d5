/*
 * Checks two rules of the app's page: which URLs lead to an embedded asset, and which sources its
 * content security policy admits. Both functions get plain strings, so the tests need neither a
 * window nor a server. Unusable input is expected to give less, meaning no asset or no added
 * source.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

// The closing slash is part of the origin. Without it, a host that merely begins with the same
// name, as in the kitefin.app.example row, would match as a prefix.
constexpr std::string_view kOrigin = "https://kitefin.app/";

TEST(AssetForUrlTest, NamesEmbeddedAssetsOnItsOriginOnly) {
  struct Case {
    const char* url;
    const char* asset;  // nullptr: none
  };
  // Query and fragment are dropped and percent escapes decoded, so %62and.html names band.html. An
  // escape with wrong or missing digits gives no asset, and ".." is not resolved.
  const Case cases[] = {
      {"https://kitefin.app/", "index.html"},
      {"https://kitefin.app/?token=x", "index.html"},
      {"https://kitefin.app/band.html", "band.html"},
      {"https://kitefin.app/band.html?x=1#top", "band.html"},
      {"https://kitefin.app/%62and.html", "band.html"},
      {"https://kitefin.app/pages/watch.js", "pages/watch.js"},
      {"https://kitefin.app/missing.js", nullptr},
      {"https://kitefin.app/%zzband.html", nullptr},
      {"https://kitefin.app/band.html%", nullptr},
      {"https://kitefin.app/../band.html", nullptr},
      {"https://kitefin.app.example/band.html", nullptr},
      {"https://example.com/band.html", nullptr},
      {"http://kitefin.app/band.html", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const Asset* asset = asset_for_url(c.url, kOrigin);
    if (!c.asset) {
      EXPECT_EQ(asset, nullptr) << c.url;
      continue;
    }
    ASSERT_NE(asset, nullptr) << c.url;
    EXPECT_EQ(asset->path, c.asset) << c.url;
    EXPECT_FALSE(asset->bytes.empty()) << c.url;
  }
}

TEST(SecurityPolicyTest, AllowsTheAppOriginTheFontsAndOnlyTheHolidayDatasetsOrigin) {
  const std::string policy = content_security_policy("https://cdn.jsdelivr.net/npm/chinese-days");
  // The semicolon belongs to the searched text here and in the next checks: it shows that the
  // directive ends there and lists no further source.
  EXPECT_NE(policy.find("default-src 'self';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << "no inline or foreign script: " << policy;
  EXPECT_NE(policy.find("connect-src 'self' https://cdn.jsdelivr.net;"), std::string::npos)
      << "the origin, not its path: " << policy;
  EXPECT_NE(policy.find("https://fonts.googleapis.com"), std::string::npos) << policy;
  EXPECT_NE(policy.find("font-src 'self' https://fonts.gstatic.com"), std::string::npos) << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;

  // The port is part of an origin and has to survive, and plain http is accepted as well.
  EXPECT_NE(content_security_policy("http://127.0.0.1:4321").find("connect-src 'self' http://127.0.0.1:4321;"),
            std::string::npos);
  // A value that would end the directive or add sources to it adds nothing.
  for (const char* odd : {"https://a.example; script-src *", "https://a.example 'unsafe-eval'", "", "not a url"}) {
    // The first two values hold a blank or semicolon, which separate sources and directives in a
    // policy. Dropping the whole value leaves 'self' alone.
    EXPECT_NE(content_security_policy(odd).find("connect-src 'self';"), std::string::npos) << odd;
  }
}

}  // namespace
}  // namespace kitefin
