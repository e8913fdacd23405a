// Page files built into the executable, each body compressed with Brotli (RFC 7932), served
// through a PageAssets lookup that decompresses the body of the file asked for.
#pragma once

#include <span>
#include <string_view>

#include "platform/page_assets.hpp"

namespace corvane::platform {

struct EmbeddedAsset {
  std::string_view path;    // absolute: "/index.html", "/assets/index-1a2b3c.js"
  std::string_view brotli;  // the compressed body; static storage
};

// Answers the file whose path equals the request's exactly, decompressed, with the media type
// of its extension. A path that is not in `assets` finds nothing, and so does a body that does
// not decompress (it is reported on standard error once per request). `assets` must outlive the
// lookup.
PageAssets embedded_page_assets(std::span<const EmbeddedAsset> assets);

// Decompresses one Brotli body; nothing when it is not a whole, valid stream.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace corvane::platform
