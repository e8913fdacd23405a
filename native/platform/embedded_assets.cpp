/*
 * Serves page files from compressed bodies in memory. The lookup scans the assets for an exact
 * path and decompresses the body anew on each request, keeping no cache.
 */
#include "platform/embedded_assets.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace corvane::platform {

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  // The decoder advances the input pointer and count, so they live outside the loop, while the
  // output buffer is reused from its start each round.
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  std::uint8_t buffer[1 << 16];
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof(buffer);
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is checked, because the final successful call can also produce
    // bytes. With 65000 of 65536 bytes left free, 536 are added.
    out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the body is not what was embedded.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // The whole input was supplied at once, so a request for more means a truncated stream and
    // fails like corrupt data.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

PageAssets embedded_page_assets(std::span<const EmbeddedAsset> assets) {
  return [assets](std::string_view path) -> std::optional<PageAsset> {
    for (const EmbeddedAsset& asset : assets) {
      // The first matching entry decides: if its body fails, a later duplicate is not tried.
      if (asset.path != path) continue;
      std::optional<std::string> body = brotli_decompress(asset.brotli);
      if (!body) {
        std::fprintf(stderr, "[shell] the built-in file %.*s does not decompress\n",
                     static_cast<int>(path.size()), path.data());
        return std::nullopt;
      }
      return PageAsset{std::string(mime_type_for(path)), std::move(*body)};
    }
    return std::nullopt;
  };
}

}  // namespace corvane::platform
