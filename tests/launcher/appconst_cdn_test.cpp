// CDN host rotation, resource address building and host rewriting.
#include "launcher/HostFixture.h"

namespace {

// Hosts carry the scheme but no trailing slash, since the address is built by appending "/assets/"
// and the folder.
const std::string A = "http://cdn-a.test";
const std::string B = "http://cdn-b.test";

// The list is set after the base SetUp, whose reset would drop it again.
class CdnRotation : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    AppConst::cdns = AppConst::StringList{A, B};
  }
};

// The budget is three switches after SetCdn(), however many hosts there are in the list. With two
// hosts the index goes 0, 1, 0, 1; the fourth and fifth calls return false and keep host B, yet
// the error count still rises to 4 and 5.
TEST_F(CdnRotation, SetCdnSelectsFirstHostThenThreeSwitchesBeforeBudgetIsSpent) {
  ASSERT_TRUE(AppConst::SetCdn());
  EXPECT_EQ(AppConst::cdnHost, A);
  EXPECT_EQ(AppConst::cdnIdx, 0);
  EXPECT_EQ(AppConst::cdnHostErrorCount, 0);
  // SetCdn() picks a host but builds no address; that takes SetWebUrl() or InitCdn().
  EXPECT_EQ(AppConst::WebUrl, "");

  struct Step {
    std::string host;
    int idx;
    bool result;
  };
  const Step steps[] = {{B, 1, true}, {A, 0, true}, {B, 1, true}, {B, 1, false}, {B, 1, false}};
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("call " + std::to_string(++n));
    EXPECT_EQ(AppConst::ReGetCdnHost(), step.result);
    EXPECT_EQ(AppConst::cdnHost, step.host);
    EXPECT_EQ(AppConst::cdnIdx, step.idx);
    EXPECT_EQ(AppConst::cdnHostErrorCount, n);
  }

  // A good download renews the budget.
  AppConst::cdnHostErrorCount = 0;
  // With the count back at 0 the rotation continues from where it stood: index 1 wraps to 0, which
  // is A.
  EXPECT_TRUE(AppConst::ReGetCdnHost());
  EXPECT_EQ(AppConst::cdnHost, A);
}

// The result tells whether budget was left, not whether the host changed: three calls return true
// although the host stays A.
TEST_F(CdnRotation, WithoutNetworkTheHostStaysButTheBudgetIsSpent) {
  ASSERT_TRUE(AppConst::SetCdn());
  engine::Application::setInternetReachability(engine::NetworkReachability::NotReachable);
  log.clear();

  const bool expected[] = {true, true, true, false};
  for (bool result : expected) {
    EXPECT_EQ(AppConst::ReGetCdnHost(), result);
    EXPECT_EQ(AppConst::cdnHost, A);
    EXPECT_EQ(AppConst::cdnIdx, 0);
  }
  // The refused fourth call logs as well, so the count is four, not three.
  EXPECT_EQ(log.count("no network when change host"), 4u);
  EXPECT_TRUE(log.containsExact("no network when change host", engine::LogLevel::Error));

  // Network back, but the budget is gone until a good download.
  engine::Application::setInternetReachability(engine::NetworkReachability::ViaCarrierDataNetwork);
  // The count already stands at 4, so a working network alone does not allow another switch.
  EXPECT_FALSE(AppConst::ReGetCdnHost());
  EXPECT_EQ(AppConst::cdnHost, A);
}

// Index -1 is the position before the first host, from which a normal advance lands on 0. Offline
// the advance does not happen, so -1 remains, while SetCdn() still returns true and charges
// nothing to the budget.
TEST_F(CdnRotation, SetCdnWithoutNetworkSelectsNothing) {
  engine::Application::setInternetReachability(engine::NetworkReachability::NotReachable);
  EXPECT_TRUE(AppConst::SetCdn());
  EXPECT_EQ(AppConst::cdnHost, "");
  EXPECT_EQ(AppConst::cdnIdx, -1);
  EXPECT_EQ(AppConst::cdnHostErrorCount, 0);
  EXPECT_TRUE(log.contains("no network when change host"));
}

TEST_F(CdnRotation, ConfiguredWebAddressDisablesRotation) {
  onAndroid(R"({"web": "http://fixed.test/assets/res/"})");
  AppConst::Init();
  ASSERT_EQ(AppConst::WebUrl, "http://fixed.test/assets/res/");

  // The refusal comes before any rotation state is touched: the index is still 0, not the -1 of an
  // offline start.
  EXPECT_FALSE(AppConst::SetCdn());
  EXPECT_EQ(AppConst::WebUrl, "http://fixed.test/assets/res/");
  EXPECT_EQ(AppConst::cdnHost, "");
  EXPECT_EQ(AppConst::cdnIdx, 0);
}

// A missing list and an empty one behave alike: both calls return false, spend no budget and leave
// the address alone.
TEST_F(HostFixture, RotationNeedsAHostList) {
  struct Case {
    const char* name;
    std::optional<AppConst::StringList> cdns;
  };
  const Case cases[] = {{"missing", std::nullopt}, {"empty", AppConst::StringList{}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppConst::reset();
    AppConst::cdns = c.cdns;
    AppConst::WebUrl = "http://keep.test/assets/x/";
    EXPECT_FALSE(AppConst::SetCdn());
    EXPECT_FALSE(AppConst::ReGetCdnHost());
    EXPECT_EQ(AppConst::WebUrl, "http://keep.test/assets/x/");
    EXPECT_EQ(AppConst::cdnHostErrorCount, 0);
    EXPECT_EQ(AppConst::cdnIdx, 0);
  }
}

TEST_F(CdnRotation, IndexWrittenOutOfRangeStartsOverAtTheFirstHost) {
  // 2 is just past the end of a two-host list and the telling value: plain (2 + 1) % 2 would give
  // 1 and host B, whereas the expected result is index 0.
  for (int idx : {7, -5, 2}) {
    SCOPED_TRACE(idx);
    AppConst::cdnIdx = idx;
    AppConst::cdnHostErrorCount = 0;
    EXPECT_TRUE(AppConst::ReGetCdnHost());
    EXPECT_EQ(AppConst::cdnIdx, 0);
    EXPECT_EQ(AppConst::cdnHost, A);
  }
}

TEST_F(CdnRotation, SwitchingHostMidUpdateRewritesTheResourceAddress) {
  ASSERT_TRUE(AppConst::SetCdn());
  // The folder name is trimmed, so the spaces and the line break do not reach the address.
  AppConst::SetWebUrl("  res_v3 \n");
  EXPECT_EQ(AppConst::WebUrl, A + "/assets/res_v3/");

  ASSERT_TRUE(AppConst::ReGetCdnHost());
  AppConst::RefreshCdnUrl();
  EXPECT_EQ(AppConst::WebUrl, B + "/assets/res_v3/");
  EXPECT_TRUE(log.contains("RefreshCdnUrl:" + B + "/assets/res_v3/"));
}

TEST_F(HostFixture, RefreshCdnUrlReplacesTheOldHostPrefix) {
  struct Case {
    std::string webUrl, cdnHost, expected;
    bool logged;
  };
  // The old prefix is the text before "/assets/", scheme and port included, and it is replaced
  // wherever it occurs, as the mirror row shows. Nothing changes without a new host, without
  // "/assets/", or when no text stands before it; "assets/res/" lacks the leading slash and
  // "/assets/res/" has an empty prefix.
  const Case cases[] = {
      {"http://old.test/assets/res/", "http://new.test", "http://new.test/assets/res/", true},
      {"http://old.test/assets/mirror/http://old.test/x/", "http://new.test",
       "http://new.test/assets/mirror/http://new.test/x/", true},
      {"http://old.test:8080/assets/res/", "https://new.test", "https://new.test/assets/res/", true},
      {"http://old.test/assets/res/", "", "http://old.test/assets/res/", false},
      {"http://old.test/files/res/", "http://new.test", "http://old.test/files/res/", false},
      {"assets/res/", "http://new.test", "assets/res/", false},
      {"/assets/res/", "http://new.test", "/assets/res/", false},
      {"", "http://new.test", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.webUrl + " -> " + c.cdnHost);
    log.clear();
    AppConst::WebUrl = c.webUrl;
    AppConst::cdnHost = c.cdnHost;
    AppConst::RefreshCdnUrl();
    EXPECT_EQ(AppConst::WebUrl, c.expected);
    EXPECT_EQ(log.contains("RefreshCdnUrl:"), c.logged);
  }
}

TEST_F(HostFixture, InitCdnBuildsTheAddressAndLogsUnlessInTestMode) {
  AppConst::cdnHost = "http://cdn.test";
  AppConst::InitCdn(" folder ");
  EXPECT_EQ(AppConst::WebUrl, "http://cdn.test/assets/folder/");
  EXPECT_TRUE(log.contains("cdn url http://cdn.test/assets/folder/"));

  // In test mode InitCdn() returns without building or logging, so the address still names
  // cdn.test although the host is now other.test.
  AppConst::isTest = true;
  AppConst::cdnHost = "http://other.test";
  log.clear();
  AppConst::InitCdn("folder");
  EXPECT_EQ(AppConst::WebUrl, "http://cdn.test/assets/folder/");
  EXPECT_FALSE(log.contains("cdn url"));

  // SetWebUrl has no test guard and no log.
  AppConst::SetWebUrl("folder");
  EXPECT_EQ(AppConst::WebUrl, "http://other.test/assets/folder/");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
