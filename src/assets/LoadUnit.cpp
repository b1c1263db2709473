// LoadUnit: fetch (data folder or CDN), store what the CDN sent, descramble
// in place, build from memory, lend assets.
#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/BundleScramble.h"
#include "engine/StateReset.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "update/IO.h"
#include "update/Md5Manager.h"

int32_t LoadUnit::key = 0;
const engine::StateReset keyReset([] { LoadUnit::key = 0; });

namespace {

// XOR with one byte, in place, 128 bytes a step: as fast as copying the
// bytes once (AVX2 where the processor has it, chosen at load time).
using Lanes = uint8_t __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) void xorInPlace(uint8_t* p, size_t n, uint8_t k) {
  Lanes kv;
  for (int i = 0; i < 32; ++i) kv[i] = k;
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    Lanes a, b, c, d;
    std::memcpy(&a, p + i, 32);
    std::memcpy(&b, p + i + 32, 32);
    std::memcpy(&c, p + i + 64, 32);
    std::memcpy(&d, p + i + 96, 32);
    a ^= kv;
    b ^= kv;
    c ^= kv;
    d ^= kv;
    std::memcpy(p + i, &a, 32);
    std::memcpy(p + i + 32, &b, 32);
    std::memcpy(p + i + 64, &c, 32);
    std::memcpy(p + i + 96, &d, 32);
  }
  for (; i < n; ++i) p[i] ^= k;
}

void scramble(std::span<uint8_t> bytes, int32_t key) {
  const uint8_t k = uint8_t(key & 0xFF);
  if (k != 0 && !bytes.empty()) xorInPlace(bytes.data(), bytes.size(), k);
}

}  // namespace

LoadUnit::LoadUnit(std::string name) : unitName(std::move(name)) {
  localPath = Folders::DataPath() + unitName;
  if (AppConst::IsTsIOSBeta()) {
    startFromPackage();
    return;
  }
  if (FileDigest::Exists(localPath)) {
    isloadFromLocal = true;
    url = LoadManager::m_BaseDownloadingURL + unitName;
  } else {
    isloadFromLocal = false;
    url = AppConst::WebUrl + "StreamingAssets/" + unitName;
    if (auto server = Md5Manager::GetServerRes(unitName)) {
      url += "?v=" + server->md5;
      expectedMd5 = server->md5;
      expectedSize = server->size;
    }
    HostLog::LogWarning("cnd load." + url);
  }
  request = engine::WebRequest::Get(url);
  if (expectedSize >= 0) request->setMaxBodySize(expectedSize);  // never read past the manifest's length
  request->SendWebRequest();
}

LoadUnit::~LoadUnit() = default;

void LoadUnit::startFromPackage() {
  // The partner iOS beta ships its bundles in the package under hashed names.
  const std::string fileName = FileDigest::md5(unitName) + std::to_string(key);
  url = Folders::AppContentPath() + fileName;
  HostLog::Log("从包内加载:" + url);
  std::ifstream in(url, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    // A missing package file fails the unit like a failed fetch.
    error = "cannot read the package file";
    HostLog::LogError(fmt::format("load assetbundle '{0}' faild.reason = {1}", url, error));
    isDone = true;
    return;
  }
  DoSthCrazy(bytes, false);
  abCreateRequest = engine::AssetBundle::LoadFromMemory(std::move(bytes));
}

std::string LoadUnit::mismatchWithManifest(const std::vector<uint8_t>& bytes) const {
  const std::string md5 = FileDigest::md5file(bytes);
  if (static_cast<int64_t>(bytes.size()) == expectedSize && engine::EqualsIgnoreCase(md5, expectedMd5)) return "";
  return fmt::format("the body ({0} bytes, md5 {1}) is not the one the manifest lists ({2} bytes, md5 {3})",
                     bytes.size(), md5, expectedSize, expectedMd5);
}

void LoadUnit::Update() {
  if (m_AssetBundle || isDone) return;
  if (!abCreateRequest) {
    if (!request || !request->isDone()) return;
    error = request->error();
    // No copy: the body is taken from the request and descrambled in place, in one pass.
    std::vector<uint8_t> bytes;
    if (error.empty()) {
      bytes = request->takeBody();
      // A body that is not the listed one is neither kept nor recorded.
      if (!isloadFromLocal && expectedSize >= 0) error = mismatchWithManifest(bytes);
    }
    if (error.empty()) {
      if (!isloadFromLocal) {
        // Stored as fetched (scrambled); a full disk only costs the local copy.
        if (IO::SaveAssetBundle(localPath, bytes) && Md5Manager::UpdateLocalResFromServer(unitName))
          LoadManager::appendingToLocalResInfoList = true;
      }
      DoSthCrazy(bytes, false);
      abCreateRequest = engine::AssetBundle::LoadFromMemory(std::move(bytes));
      request.reset();
    } else {
      HostLog::LogError(fmt::format("load assetbundle '{0}' faild.reason = {1}", url, error));
      isDone = true;
      request.reset();
      forgetFailed();
    }
    return;
  }
  if (!abCreateRequest->isDone()) return;
  m_AssetBundle = assets::ObjectBundle::Create(abCreateRequest->assetBundle());
  abCreateRequest.reset();
  isDone = true;
  if (!m_AssetBundle) {
    error = fmt::format("load assetbundle '{0}' faild.abCreateRequest", unitName);
    HostLog::LogError(error);
    forgetFailed();
  }
}

void LoadUnit::forgetFailed() {
  // The tasks holding this unit fail with it; the next task for the bundle
  // makes a fresh unit that loads it again (a CDN error may be transient).
  // The entry may be the last owner, so nothing of `this` is touched after it.
  auto it = LoadManager::unitDict.find(unitName);
  if (it != LoadManager::unitDict.end() && it->second.get() == this) {
    auto self = std::move(it->second);
    LoadManager::unitDict.erase(it);
  }
}

engine::GameObject* LoadUnit::LoadGameObject(const std::string& name) { return LoadAsset<engine::GameObject>(name); }

engine::Object* LoadUnit::LoadAssetByType(const std::string& name, assets::AssetType type) {
  return loadAsset(name, type, "effect/");
}

engine::Object* LoadUnit::loadAsset(const std::string& name, assets::AssetType type, const char* quietFor) {
  if (!m_AssetBundle) return nullptr;
  engine::Object* object = m_AssetBundle->LoadAsset(name, type);
  if (!object && m_AssetBundle->name().find(quietFor) == std::string::npos)
    HostLog::LogError(fmt::format("Load Asset '{0}' from AssetBundle '{1}' failed!", name, m_AssetBundle->name()));
  return object;
}

void LoadUnit::Dispose() {
  request.reset();
  abCreateRequest.reset();
  if (m_AssetBundle) {
    m_AssetBundle->Unload(true);
    m_AssetBundle.reset();
  }
  // Only this unit's own entry: a newer unit may hold the name by now. The
  // entry may be the last owner, so nothing of `this` is touched after it.
  auto it = LoadManager::unitDict.find(unitName);
  if (it != LoadManager::unitDict.end() && it->second.get() == this) {
    auto self = std::move(it->second);
    LoadManager::unitDict.erase(it);
  }
}

void LoadUnit::Recovery() {
  --useCount;
  if (useCount <= 0 && !isForever) Dispose();
}

void LoadUnit::DoSthCrazy(std::span<uint8_t> bytes, bool forceDo) {
  if (forceDo || (AppConst::IsEncryptAb && !engine::Application::isEditor())) scramble(bytes, key);
}

void LoadUnit::NewDoSthCrazy(std::span<uint8_t> bytes) {
  if (engine::IsPlain(bytes)) return;
  scramble(bytes, key);
}
