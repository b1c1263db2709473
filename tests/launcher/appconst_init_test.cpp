// AppConst::Init, the beta test and the channel predicates.
#include "core/Deployment.h"
#include "launcher/HostFixture.h"

namespace {

TEST_F(HostFixture, InitReadsChannelGatewayAndAddressesFromMetaData) {
  // Taken from the deployment settings, not written out, so the table holds for whichever gateway
  // is configured.
  const std::string devGateway = "http://" + Deployment::current().devGateway + "/appz/";
  struct Case {
    std::string meta;
    int socketType;
    bool overseasList;
    std::string httpAddress, webUrl, packageUrl;
  };
  // A missing apptype and 0 both leave the default channel 2. Channels 4, 1011, 1100 and 2005 get
  // the overseas list, while the neighbour 1010 does not. A given address replaces the gateway and
  // suppresses the list even for channel 4. Empty strings count as absent.
  const Case cases[] = {
      {R"({"apptype": 0})", 2, false, devGateway, "", ""},
      {R"({})", 2, false, devGateway, "", ""},
      {R"({"apptype": 4})", 4, true, devGateway, "", ""},
      {R"({"apptype": 1011})", 1011, true, devGateway, "", ""},
      {R"({"apptype": 1100})", 1100, true, devGateway, "", ""},
      {R"({"apptype": 2005})", 2005, true, devGateway, "", ""},
      {R"({"apptype": 1010})", 1010, false, devGateway, "", ""},
      {R"({"apptype": 1})", 1, false, devGateway, "", ""},
      {R"({"apptype": 4, "address": "http://127.0.0.1:9000/appz/"})", 4, false, "http://127.0.0.1:9000/appz/", "", ""},
      {R"({"address": "http://127.0.0.1:9000/appz/", "web": "http://127.0.0.1:9001/assets/r/"})", 2, false,
       "http://127.0.0.1:9000/appz/", "http://127.0.0.1:9001/assets/r/", ""},
      {R"({"PackageUrl": "https://store.test/velmor"})", 2, false, devGateway, "", "https://store.test/velmor"},
      {R"({"PackageUrl": "", "address": "", "web": ""})", 2, false, devGateway, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    // Without a reset, the list or an address from one row would still be there in the next.
    resetAll();
    onAndroid(c.meta);
    AppConst::Init();
    EXPECT_EQ(AppConst::socketType, c.socketType);
    // Checks that a list exists; its contents are tested separately below.
    EXPECT_EQ(AppConst::httpAddrs.has_value(), c.overseasList);
    EXPECT_EQ(AppConst::HttpAddress, c.httpAddress);
    EXPECT_EQ(AppConst::WebUrl, c.webUrl);
    EXPECT_EQ(AppConst::PackageUrl, c.packageUrl);
  }
}

TEST_F(HostFixture, InitLogsTheChannel) {
  onAndroid(R"({"apptype": 1100})");
  AppConst::Init();
  EXPECT_TRUE(log.contains("apptype=1100"));
}

TEST_F(HostFixture, OverseasListIsMainTwoPublishersAndMainAgain) {
  AppConst::SetOverseasHttpAddress();
  ASSERT_TRUE(AppConst::httpAddrs);
  const auto& hosts = Deployment::current().overseasGateways;
  ASSERT_EQ(AppConst::httpAddrs->size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*AppConst::httpAddrs)[i], "http://" + hosts[i]);
    EXPECT_EQ((*AppConst::httpAddrs)[i].find('/', 7), std::string::npos) << "host only, no path";
  }
  EXPECT_EQ((*AppConst::httpAddrs)[0], (*AppConst::httpAddrs)[3]);
}

TEST_F(HostFixture, InitOnIOSDetectsSystem13And14) {
  struct Case {
    const char* os;
    bool higher;
  };
  // The flag is true for systems 13 and 14 and false for 15.1, whatever its name suggests. "iOS
  // 113.1" makes sure that 13 is matched as the whole major number and not as the tail of a longer
  // one, and the iPadOS row that the system's name does not matter.
  const Case cases[] = {{"iOS 13.4.1", true}, {"iOS 14.0", true}, {"iOS 12.5", false},
                        {"iOS 15.1", false},  {"iOS 113.1", false}, {"iPadOS 14.2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os);
    resetAll();
    onIOS(R"({"apptype": 22})");
    // Has to come before Init(), which works out the flag from this string.
    engine::Application::setOperatingSystem(c.os);
    AppConst::Init();
    EXPECT_EQ(AppConst::iOSBeHigherThen13, c.higher);
    EXPECT_EQ(AppConst::socketType, 22);
  }
}

TEST_F(HostFixture, InitOnAndroidIgnoresTheSystemVersion) {
  onAndroid(R"({"apptype": 2})");
  // The text has a 13 that would count on iOS, so a false result comes from the platform check.
  engine::Application::setOperatingSystem("Android OS 13.1");
  AppConst::Init();
  EXPECT_FALSE(AppConst::iOSBeHigherThen13);
}

TEST_F(HostFixture, IsBetaMatchesTheRunningVersionExactly) {
  struct Case {
    std::optional<std::string> betaVer;
    std::string appVersion;
    bool beta;
  };
  const Case cases[] = {
      {"1.2.0|1.3.0", "1.3.0", true}, {"1.2.0|1.3.0", "1.3", false},   {"1.2.0|1.3.0", "1.2.0", true},
      {"1.3.0", "1.3.0", true},       {"1.3.0", "1.3.0.1", false},     {std::nullopt, "1.3.0", false},
      {"", "", false},                {"1.2.0||1.3.0", "1.3.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.betaVer.value_or("<none>") + " / " + c.appVersion);
    // Also drops the split list kept by IsBeta(); otherwise later rows would be judged by the
    // first row's versions.
    AppConst::reset();
    AppConst::betaVer = c.betaVer;
    engine::Application::setVersion(c.appVersion);
    EXPECT_EQ(AppConst::IsBeta(), c.beta);
  }
}

TEST_F(HostFixture, IsBetaSplitsOnceAndKeepsTheList) {
  engine::Application::setVersion("1.3.0");
  EXPECT_FALSE(AppConst::IsBeta());  // no list yet: nothing is cached
  AppConst::betaVer = "1.2.0|1.3.0";
  EXPECT_TRUE(AppConst::IsBeta());
  EXPECT_EQ(AppConst::betaVers, (AppConst::StringList{"1.2.0", "1.3.0"}));

  AppConst::betaVer = "9.9.9";
  EXPECT_TRUE(AppConst::IsBeta()) << "a later change of betaVer is not seen";
  // The running version is read on every call, unlike the list. 9.9.9 is in betaVer but not in the
  // kept list, so the answer is false.
  engine::Application::setVersion("9.9.9");
  EXPECT_FALSE(AppConst::IsBeta());
}

TEST_F(HostFixture, ChannelPredicates) {
  struct Case {
    int socketType;
    bool is147, googleTest, google;
  };
  // The channel is set directly, without Init(). 1 and 21 share one predicate, 2 and 4 have one
  // each, and 3, 22 and 1000 match none, so no predicate may fall back to true for an unknown
  // channel.
  const Case cases[] = {{1, true, false, false},   {21, true, false, false},   {2, false, true, false},
                        {4, false, false, true},   {3, false, false, false},   {22, false, false, false},
                        {1000, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.socketType);
    AppConst::SetSocketType(c.socketType);
    EXPECT_EQ(AppConst::Is147(), c.is147);
    EXPECT_EQ(AppConst::IsGoogleTest(), c.googleTest);
    EXPECT_EQ(AppConst::IsGoogle(), c.google);
  }
}

TEST_F(HostFixture, ReviewBuildIsBanshuOnlyOnABetaVersion) {
  struct Case {
    int socketType;
    const char* betaVer;
    bool banshu;
  };
  // Both conditions are needed: the first row meets them, and each of the others breaks one. The
  // rows rely on the running version being 1.0.0 after the fixture's reset.
  const Case cases[] = {{1000, "1.0.0", true}, {1000, "2.0.0", false}, {4, "1.0.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.socketType) + " " + c.betaVer);
    AppConst::reset();
    AppConst::socketType = c.socketType;
    AppConst::betaVer = c.betaVer;
    EXPECT_EQ(AppConst::isBanshu(), c.banshu);
  }
}

TEST_F(HostFixture, PartnerFlagIsReadOnceFromMetaData) {
  onAndroid(R"({"isTessaly": 1})");
  EXPECT_TRUE(AppConst::isTs());
  MetaData::clear();
  // With the meta-data and the held bundle both gone, a second lookup could not find the flag and
  // would log. The unchanged answer and the single log entry show that the first result was kept.
  AppConst::metaData = java::Ref();
  EXPECT_TRUE(AppConst::isTs());
  EXPECT_EQ(log.count("GetMetaValue:isTessaly"), 1u);
  EXPECT_FALSE(log.contains("metaData not found"));
}

TEST_F(HostFixture, IOSBetaPredicates) {
  struct Case {
    engine::Platform platform;
    std::string config;
    bool beta, iosBeta, tsIosBeta;
  };
  // The three predicates narrow step by step: a listed version, then iOS as well, then the partner
  // flag as well. The desktop row passes just the first.
  const Case cases[] = {
      {engine::Platform::IOS, R"({"isTessaly": 1})", true, true, true},
      {engine::Platform::IOS, R"({"isTessaly": 0})", true, true, false},
      {engine::Platform::Desktop, "", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    resetAll();
    if (c.platform == engine::Platform::IOS) onIOS(c.config);
    else engine::Application::setPlatform(c.platform);
    // Listing the running version itself makes the beta condition hold in every row, so the
    // differences come from the platform and the flag.
    AppConst::betaVer = engine::Application::version();
    EXPECT_EQ(AppConst::IsBeta(), c.beta);
    EXPECT_EQ(AppConst::IsIOSBeta(), c.iosBeta);
    EXPECT_EQ(AppConst::IsTsIOSBeta(), c.tsIosBeta);
  }
  resetAll();
  onIOS(R"({"isTessaly": 1})");
  // Here the platform and the flag fit but the version is not listed, which is enough to turn the
  // narrowest predicate off.
  AppConst::betaVer = "0.0.1";
  EXPECT_FALSE(AppConst::IsTsIOSBeta());
}

TEST_F(HostFixture, ResetRestoresInitialValues) {
  // Remembered before it is overwritten, so the test does not repeat the default address.
  const std::string address = AppConst::HttpAddress;
  AppConst::socketType = 4;
  AppConst::cdns = AppConst::StringList{"x"};
  AppConst::HttpAddress = "http://elsewhere/";
  AppConst::gameConfig = AppConst::JsonNode::parse("{}");
  onAndroid(R"({"isTessaly": 1})");
  // This call fills the kept flag and the bundle reference, giving reset() something to clear.
  ASSERT_TRUE(AppConst::isTs());
  AppConst::reset();
  // reset() clears what AppConst holds, not the meta-data behind it. If the 1 stayed there, the
  // last isTs() would read it anew and return true.
  MetaData::clear();
  EXPECT_EQ(AppConst::socketType, 2);
  EXPECT_FALSE(AppConst::cdns);
  EXPECT_EQ(AppConst::HttpAddress, address);
  EXPECT_EQ(AppConst::gameConfig, nullptr);
  EXPECT_FALSE(AppConst::metaData);
  EXPECT_FALSE(AppConst::isTs()) << "the cached partner flag is cleared too";
}

TEST_F(HostFixture, FrameworkRootIsUnderTheApplicationDataFolder) {
  // The trailing slash checks the joining: the result must not contain a double slash.
  engine::Application::setDataPath("/opt/velmor/package/");
  EXPECT_EQ(AppConst::FrameworkRoot(), "/opt/velmor/package/Velmor");
}

}  // namespace
