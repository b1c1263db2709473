// --sign-key: the Lua bundle's detached Ed25519 signature, and keys that
// cannot sign.
#include <openssl/pem.h>

#include "pack_fixture.h"

using namespace packtest;

namespace {

// Writes a fresh private key of the given OpenSSL type ("ED25519", "EC") as
// PEM and returns the key.
EVP_PKEY* makeKey(const fs::path& path, const char* type) {
  EVP_PKEY* key = std::string(type) == "EC" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                            : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  if (!key) return nullptr;
  fs::create_directories(path.parent_path());
  FILE* f = fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  return key;
}

bool verifies(EVP_PKEY* key, const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

TEST_F(PackFixture, SignedLuaBundleCarriesAVerifiableSignatureListedInFilesTxt) {
  const fs::path keyFile = root / "keys" / "lua.pem";
  EVP_PKEY* key = makeKey(keyFile, "ED25519");
  ASSERT_TRUE(key);
  options.signKeyFile = keyFile.string();
  auto result = packIt();
  ASSERT_TRUE(result.ok) << result.error;

  auto bundle = readBytes(cdn() / "lua/game_lua.varn3d");
  auto signature = readBytes(cdn() / "lua/game_lua.varn3d.sig");
  EXPECT_EQ(signature.size(), 64u);
  EXPECT_TRUE(verifies(key, bundle, signature));
  auto tampered = bundle;
  tampered.back() ^= 1;
  EXPECT_FALSE(verifies(key, tampered, signature));

  const std::string files = readText(cdn() / "files.txt");
  EXPECT_NE(files.find("lua/game_lua.varn3d.sig|" + md5Of(readText(cdn() / "lua/game_lua.varn3d.sig")) + "|64\n"),
            std::string::npos)
      << files;
  EXPECT_EQ(readText(out / "package/StreamingAssets/lua/game_lua.varn3d.sig"), readText(cdn() / "lua/game_lua.varn3d.sig"));

  // Ed25519 is deterministic: signing again gives the same tree.
  auto first = tree(out);
  ASSERT_TRUE(packIt().ok);
  EXPECT_EQ(tree(out), first);
  EVP_PKEY_free(key);
}

TEST_F(PackFixture, KeysThatCannotSignFailNamingTheKeyFile) {
  const fs::path ecKey = root / "keys" / "ec.pem";
  EVP_PKEY* key = makeKey(ecKey, "EC");
  ASSERT_TRUE(key);
  EVP_PKEY_free(key);
  writeText(root / "keys" / "junk.pem", "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n");
  struct Case {
    fs::path file;
    const char* fragment;
  };
  for (const auto& c : {Case{ecKey, "not an Ed25519 private key"}, Case{root / "keys" / "junk.pem", "not a PEM private key"},
                        Case{root / "keys" / "absent.pem", "cannot read"}}) {
    options.signKeyFile = c.file.string();
    auto result = packIt();
    EXPECT_FALSE(result.ok) << c.file;
    EXPECT_NE(result.error.find(c.file.string()), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.fragment), std::string::npos) << result.error;
    EXPECT_FALSE(fs::exists(out));
  }
}
