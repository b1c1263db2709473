// MD5 and Ed25519 signing over OpenSSL EVP.
#include "tools/PackCrypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "engine/Bytes.h"

namespace tools::packing {

namespace {
// Reports the oldest error in OpenSSL's queue, then empties the queue so that a later failure
// can't pick up leftovers from this one. A code of 0 means nothing was queued.
std::string opensslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Never prompts: an encrypted key is refused instead of asking a terminal.
int noPassphrase(char*, int, int, void*) { return 0; }
}  // namespace

std::string md5Hex(std::span<const uint8_t> bytes) {
  // Sized for the largest digest EVP supports; MD5 sets length to 16, which gives the 32 hex
  // digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return engine::HexLower(digest, length);
}

std::vector<uint8_t> signEd25519(const std::string& pem, std::span<const uint8_t> data, std::string* error) {
  // Every failure returns an empty vector, and the reason is stored only when the caller passed a
  // non-null error.
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return std::vector<uint8_t>{};
  };
  // The BIO reads straight from pem without copying it, so pem has to outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
  if (!bio) return fail(opensslError());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr), EVP_PKEY_free);
  if (!key) return fail("not a PEM private key (or an encrypted one): " + opensslError());
  // PEM can hold other key types, such as RSA, which would load without complaint up to here.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail("not an Ed25519 private key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::vector<uint8_t> signature(64);
  size_t length = signature.size();
  // The digest argument is null because Ed25519 does its own hashing. It also has to sign the
  // whole message in one call, so there is no update/final sequence. length goes in as the
  // buffer's capacity and comes back as the bytes written.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
    return fail("signing failed: " + opensslError());
  signature.resize(length);
  return signature;
}

}  // namespace tools::packing
