// Asset lookup, the served policy and nonce, and the embedded data.
#include <gtest/gtest.h>

#include <png.h>

#include <set>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/config.h"

using namespace quarrow::shell;

namespace {

// The lookup tests read only an entry's path, so the four entries share one byte of content that
// is never decompressed.
const unsigned char kNone[] = {0};
// Each fallback needs its target here: /tray_menu.html is reached by adding ".html",
// /docs/index.html by adding "/index.html", and /index.html must exist because served()
// dereferences the result directly, even for a request that matches nothing else.
const embedded::Asset kTable[] = {
    {"/index.html", kNone, 1, 1, false},
    {"/tray_menu.html", kNone, 1, 1, false},
    {"/main.js", kNone, 1, 1, false},
    {"/docs/index.html", kNone, 1, 1, false},
};

// A committed icon PNG as straight-alpha RGBA; empty when unreadable.
std::string png_rgba(const std::string& path, int& width, int& height) {
  // The zeroed struct and the version have to be in place before the first libpng call, which
  // rejects an image whose version does not match.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format is set between the two reads so that libpng converts whatever the file stores to
  // 8-bit RGBA. PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards: 16 x 16 pixels at
  // 4 bytes each take 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  // A row stride of 0 means rows packed without gaps. On failure width and height keep the
  // caller's values, since they are set only below.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

std::string served(std::string_view request) {
  return lookup_asset(kTable, request)->path;
}

}  // namespace

TEST(AssetLookup, PathsAndFallbacks) {
  struct Case {
    const char* request;
    const char* asset;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/main.js", "/main.js"},
      {"/tray_menu.html?v=2", "/tray_menu.html"},  // the query is not part of the key
      {"/tray_menu.html#x", "/tray_menu.html"},
      {"/tray_menu", "/tray_menu.html"},  // then ".html"
      {"/docs", "/docs/index.html"},      // then "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/settings", "/index.html"},  // no asset: the main page
      {"/../etc/passwd", "/index.html"},
      {"tray_menu.html", "/tray_menu.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.request), c.asset) << c.request;
}

TEST(AssetLookup, MimeTypesFollowTheExtension) {
  EXPECT_EQ(mime_type("/index.html"), "text/html");
  EXPECT_EQ(mime_type("/main.js"), "text/javascript");
  EXPECT_EQ(mime_type("/tokens.css"), "text/css");
  EXPECT_EQ(mime_type("/icon"), "application/octet-stream");
}

TEST(ServedPage, PlaceholderGetsAFreshNonceNamedInStyleSrcOnly) {
  AppConfig config = load_builtin_config().value();
  // The placeholder stands in two elements, so the exact comparison below also shows that the
  // replacement does not stop at the first one.
  std::string body =
      "<style nonce=\"__QUARROW_STYLE_NONCE__\">a{}</style><i nonce=\"__QUARROW_STYLE_NONCE__\">";
  ServedPage page = prepare_page(body, config.csp, config.style_nonce_placeholder, "N0nce");
  EXPECT_EQ(page.body, "<style nonce=\"N0nce\">a{}</style><i nonce=\"N0nce\">");
  EXPECT_NE(page.csp.find("style-src 'self' 'unsafe-inline' 'nonce-N0nce';"), std::string::npos)
      << page.csp;
  // The search starts at img-src, which follows style-src in the policy, so it passes over the
  // nonce expected there and finds one put into a later directive.
  EXPECT_EQ(page.csp.find("nonce-", page.csp.find("img-src")), std::string::npos);
}

// A nonce in style-src makes browsers that know nonces ignore 'unsafe-inline'. A page without the
// placeholder must therefore not get one, or its inline styles would stop working.
TEST(ServedPage, PageWithoutPlaceholderKeepsThePlainPolicy) {
  AppConfig config = load_builtin_config().value();
  ServedPage page = prepare_page("<p>hi</p>", config.csp, config.style_nonce_placeholder, "N0nce");
  EXPECT_EQ(page.body, "<p>hi</p>");
  EXPECT_EQ(page.csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self'; "
            "font-src 'self' data:; object-src 'none'; base-uri 'self'");
}

// Commands travel over the webview's message handler, not over a network
// channel: page script may connect to its own origin only, never to a local
// service ("http://ipc.localhost" is loopback port 80).
TEST(ServedPage, PagesConnectToTheirOwnOriginOnly) {
  AppConfig config = load_builtin_config().value();
  // One page without the placeholder and one with it, because prepare_page builds a different
  // policy for each.
  for (const char* page : {"<p>main</p>", "<style nonce=\"__QUARROW_STYLE_NONCE__\"></style>"}) {
    const std::string csp =
        prepare_page(page, config.csp, config.style_nonce_placeholder, "N0nce").csp;
    const size_t at = csp.find("connect-src ");
    ASSERT_NE(at, std::string::npos) << csp;
    EXPECT_EQ(csp.substr(at, csp.find(';', at) - at), "connect-src 'self'") << csp;
    for (const char* source : {"ipc:", "localhost", "http:", "127.0.0.1", "*"})
      EXPECT_EQ(csp.find(source), std::string::npos) << source << " in " << csp;
  }
}

TEST(ServedPage, NoncesAreFreshAndBase64) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string n = new_nonce();
    // Base64 turns 3 bytes into 4 characters, so 24 characters hold 16 to 18 bytes, padding
    // included.
    EXPECT_EQ(n.size(), 24u);
    EXPECT_EQ(
        n.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    seen.insert(n);
  }
  // Equal nonces collapse in the set, so a single repeat among the 64 would leave it smaller.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(EmbeddedData, EveryPageAndTheIconDecompressToTheirSize) {
  ASSERT_EQ(embedded::assets().size(), 8u);
  for (const auto& a : embedded::assets()) {
    auto raw = decompress(a);
    ASSERT_TRUE(raw) << a.path;
    EXPECT_EQ(raw->size(), a.raw_size) << a.path;
  }
}

// The window and the tray show the designed icon in each size it is drawn
// in, pixel for pixel the PNG that the desktop entry's theme icon is.
TEST(EmbeddedData, TheIconIsTheDesignedOneInEverySize) {
  std::vector<int> sizes;
  for (const auto& icon : embedded::icons()) {
    sizes.push_back(icon.size);
    const std::string n = std::to_string(icon.size);
    // The zeros survive an unreadable PNG, so the size checks below stop the test before any
    // pixels are compared.
    int w = 0, h = 0;
    std::string want = png_rgba(std::string(QUARROW_SOURCE_DIR) + "/data/icons/hicolor/" + n + "x" +
                                    n + "/apps/quarrow.png",
                                w, h);
    ASSERT_EQ(w, icon.size) << n;
    ASSERT_EQ(h, icon.size) << n;
    auto got = decompress(icon.rgba);
    ASSERT_TRUE(got) << n;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the pixels, which for the 256 px
    // icon are 262,144 bytes.
    EXPECT_TRUE(*got == want) << "the embedded " << n << " px icon differs from its PNG";
  }
  // The vector keeps the order of the embedded table, so a missing, extra or reordered size fails
  // here.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

// The entry claims that five bytes unpack to 100; decompress has to report failure through its
// empty result, which a caller can test before serving anything.
TEST(EmbeddedData, CorruptDataIsRefusedNotServed) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  embedded::Asset bad{"/x.html", junk, sizeof junk, 100, false};
  EXPECT_FALSE(decompress(bad));
}
