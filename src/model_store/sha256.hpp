// Streaming SHA-256 over OpenSSL, written as lowercase hexadecimal.
//
// Model files are hashed chunk by chunk so that the weights file is never held in memory. A
// Sha256 is not safe to share between threads; separate instances are independent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::model_store {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest of everything given so far as 64 lowercase hexadecimal digits. Ends the
  // computation: call it once.
  std::string finish_hex();

 private:
  struct Context;
  Context* context_;
};

// The digest of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace corvane::model_store
