// Data compiled into the program by the build (see embed_assets.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quarrow::shell::embedded {

struct Asset {
  const char* path;           // "/index.html"
  const unsigned char* data;  // brotli-compressed bytes
  size_t size;                // compressed size
  size_t raw_size;            // size once decompressed
  bool placeholder;           // the front end was not built; a stand-in page
};

// One size of the application icon: size×size straight-alpha RGBA,
// compressed like the pages.
struct Icon {
  int size;
  Asset rgba;
};

std::span<const Asset> assets();
std::string_view page_api_js();
std::string_view config_json();
std::span<const Icon> icons();  // smallest first

}  // namespace quarrow::shell::embedded
