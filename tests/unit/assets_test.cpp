#include "shell/assets.h"

#include <gtest/gtest.h>

namespace kitefin {
namespace {

constexpr std::string_view kOrigin = "https://kitefin.app/";

TEST(AssetForUrlTest, NamesEmbeddedAssetsOnItsOriginOnly) {
  struct Case {
    const char* url;
    const char* asset;  // nullptr: none
  };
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

}  // namespace
}  // namespace kitefin
