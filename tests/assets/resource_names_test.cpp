// Short-name resolution, the manifest at start-up and the pinned set.
#include "AssetsFixture.h"

using namespace assetstest;

namespace {

class ResourceNames : public AssetsTest {
 protected:
  void loadManifest() {
    // The two dup paths share one short name on purpose, so the map has a collision to resolve.
    // The number of entries is also checked below, as size 5 and in the "manifest len:5" log line.
    storeManifest({{"common.varn3d", {}},
                   {"ui/mainui_asset.varn3d", {"common.varn3d"}},
                   {"3dmodel/r1001.varn3d", {"common.varn3d"}},
                   {"a/dup.varn3d", {}},
                   {"b/dup.varn3d", {}}});
    ASSERT_TRUE(initialize());
  }
};

// No loadManifest call here, so there is no map to search: only the extension goes, a folder such
// as ui/ stays, and no failure is logged.
TEST_F(ResourceNames, BeforeTheManifestNamesPassThroughWithoutTheExtension) {
  for (const char* name : {"common", "common.varn3d"}) EXPECT_EQ(resources->GetRealAssetPath(name), "common") << name;
  EXPECT_EQ(resources->GetRealAssetPath("ui/x.varn3d"), "ui/x");
  // Without a manifest the answer is an absent value, not an empty list.
  EXPECT_FALSE(resources->GetDependencies("common.varn3d").has_value());
  EXPECT_FALSE(capture->contains("GetRealAssetPath Failed:"));
}

TEST_F(ResourceNames, AfterTheManifestShortNamesMapToBundlePaths) {
  loadManifest();
  capture->clear();  // pinning the fixed set names bundles this manifest lacks
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"common", "common.varn3d"},
      {"common.varn3d", "common.varn3d"},
      {"mainui_asset", "ui/mainui_asset.varn3d"},
      {"mainui_asset.varn3d", "ui/mainui_asset.varn3d"},
      {"r1001", "3dmodel/r1001.varn3d"},
      {"dup", "b/dup.varn3d"},  // a later path with the same key wins
  };
  for (const auto& c : cases) EXPECT_EQ(resources->GetRealAssetPath(c.name), c.path) << c.name;
  EXPECT_FALSE(capture->contains("GetRealAssetPath Failed:"));
}

TEST_F(ResourceNames, AnUnknownNameIsLoggedAndGetsTheExtension) {
  loadManifest();
  // The fallback keeps the name, adds the extension and logs the bare name, so a caller still gets
  // a path it can try.
  EXPECT_EQ(resources->GetRealAssetPath("nothere"), "nothere.varn3d");
  EXPECT_TRUE(capture->containsExact("GetRealAssetPath Failed:nothere", engine::LogLevel::Error));
  // Every occurrence of the extension goes before the lookup.
  EXPECT_EQ(resources->GetRealAssetPath("common.varn3d.varn3d"), "common.varn3d");
}

TEST_F(ResourceNames, InitializeReadsTheManifestSwitchesToTasksAndPinsTheFixedSet) {
  loadManifest();
  EXPECT_TRUE(resources->newLoad);
  ASSERT_TRUE(resources->m_AssetBundleManifest);
  EXPECT_EQ(resources->m_AllManifest.size(), 5u);
  EXPECT_TRUE(capture->contains("manifest len:5"));
  EXPECT_TRUE(capture->contains("r1001 3dmodel/r1001.varn3d"));
  EXPECT_EQ(resources->GetDependencies("ui/mainui_asset.varn3d"), std::vector<std::string>{"common.varn3d"});
  // Unknown short names of the fixed set get the extension (logged), in this order.
  const std::vector<std::string> pinned = {"shader.varn3d",       "common.varn3d",      "chat_asset.varn3d",
                                           "friend_asset.varn3d", "icon_skill.varn3d",  "ui/mainui_asset.varn3d",
                                           "shared_asset.varn3d"};
  // Only common and mainui_asset are in this manifest. The second shows that pinned names go
  // through the short-name map, since it comes out with its ui/ folder.
  EXPECT_EQ(resources->forerverList, pinned);
  EXPECT_TRUE(resources->m_BaseDownloadingURL.rfind("file://", 0) == 0);
  EXPECT_EQ("file://" + resources->m_FileURL, resources->m_BaseDownloadingURL);
}

// No manifest is stored, so start-up stops with newLoad still off and the error logged.
TEST_F(ResourceNames, WithoutTheManifestBundleInitOkNeverComes) {
  EXPECT_FALSE(initialize(20));
  EXPECT_FALSE(resources->newLoad);
  EXPECT_TRUE(capture->contains("gamelog   加载错误 ............."));
}

// This failure is milder than a missing bundle: the bundle opens but holds only "other". Start-up
// completes and newLoad goes on, yet neither the manifest nor the realPaths map is set.
TEST_F(ResourceNames, AManifestBundleWithoutTheManifestAssetStillFinishesStartUp) {
  writeFile(dataPath + "StreamingAssets", bundleBytes("StreamingAssets", {text("other", "x")}));
  EXPECT_TRUE(initialize());
  EXPECT_FALSE(resources->m_AssetBundleManifest);
  EXPECT_TRUE(resources->newLoad);
  EXPECT_FALSE(resources->realPaths.has_value());
}

}  // namespace
