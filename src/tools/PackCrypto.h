// Digests and signatures for `velmor pack`, over OpenSSL's EVP interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools::packing {

// 32 lowercase hexadecimal digits.
std::string md5Hex(std::span<const uint8_t> bytes);

// The 64-byte Ed25519 signature of `data` with the private key in PEM text
// `pem` (PKCS#8 "PRIVATE KEY", unencrypted). Empty and `error` when the key is
// not an Ed25519 private key.
std::vector<uint8_t> signEd25519(const std::string& pem, std::span<const uint8_t> data, std::string* error);

}  // namespace tools::packing
