/*
 * Wraps an OpenSSL digest context: the constructor starts it, update feeds it, finish_hex closes
 * it, and sha256_hex runs all three for a text in memory.
 */
#include "model_store/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace corvane::model_store {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(new Context) {
  context_->md = EVP_MD_CTX_new();
  // Without a digest context nothing can be verified; this only fails when memory is exhausted.
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_->md);
  delete context_;
}

void Sha256::update(const void* data, std::size_t size) {
  // An empty view may carry a null pointer; skipping it leaves the digest unchanged.
  if (size > 0) EVP_DigestUpdate(context_->md, data, size);
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: the byte 0xA7 becomes "a7", and 32 bytes become 64 digits.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.finish_hex();
}

}  // namespace corvane::model_store
