// Answers of the Java stand-in configured from "java." keys of the meta-data
// file, kept apart from the package meta-data.
#include "AndroidFixture.h"
#include "engine/JavaConfig.h"
#include "platform/AndroidCalls.h"

namespace {

class JavaConfigTest : public AndroidFixture {};

TEST_F(JavaConfigTest, JavaKeysConfigureAndAreNotMetaData) {
  // A static key splits at its last dot: "com.sdk.Tracker.getId" is member getId of class
  // com.sdk.Tracker. A member can be a method or a field.
  onAndroid(R"({"apptype": 4, "java.activity.GetDeviceId": "dev-1", "java.activity.InitSdk": null,
                "java.static.com.sdk.Tracker.getId": "t-9", "java.static.com.sdk.Tracker.LEVEL": 3,
                "java.static.com.velmor.game.BuildConfig.CHANNEL": "gp"})");
  // Of the six keys only apptype is left as meta-data.
  EXPECT_EQ(MetaData::values().size(), 1u);
  EXPECT_EQ(AppConst::GetMetaValueString("java.activity.GetDeviceId"), "");

  EXPECT_EQ(AndroidCalls::CallAndroidBack("GetDeviceId"), "dev-1");
  EXPECT_EQ(AndroidCalls::CallAndroidBack("GetDeviceId", {java::Value(int32_t{1})}), "dev-1") << "any arguments";
  EXPECT_NO_THROW(AndroidCalls::CallAndroid("InitSdk"));
  // A configured null still counts as an answer and reads as an empty string, whereas a name that
  // was never configured throws.
  EXPECT_EQ(AndroidCalls::CallAndroidBack("InitSdk"), "") << "Java null";
  EXPECT_EQ(AndroidCalls::CallAndroidStaticBack("com.sdk.Tracker", "getId"), "t-9");
  EXPECT_EQ(java::Bridge::findClass("com.sdk.Tracker").get<int32_t>("LEVEL"), 3);
  EXPECT_EQ(AppConst::GetBuildConfig("CHANNEL"), "gp");
  EXPECT_EQ(AppConst::GetBuildConfig("APPLICATION_ID"), engine::Application::identifier())
      << "the standard fields stay";

  EXPECT_THROW(java::Bridge::findClass("com.sdk"), java::Exception) << "a package is not a class";
  EXPECT_THROW(AndroidCalls::CallAndroid("NotConfigured"), java::Exception);
  EXPECT_THROW(AndroidCalls::CallAndroidStatic("com.sdk.Tracker", "other"), java::Exception);
}

TEST_F(JavaConfigTest, StandardAnswersComeFirstAndReloadsReplace) {
  onAndroid(R"({"java.activity.ShowDialog": "configured", "java.activity.Extra": "1"})");
  // ShowDialog has a standard answer, so the configured text is not used.
  EXPECT_EQ(activity().call<std::string>("ShowDialog", "t", "c"), "");
  EXPECT_EQ(AndroidCalls::CallAndroidBack("Extra"), "1");
  onAndroid(R"({"java.activity.Other": "2"})");
  EXPECT_THROW(AndroidCalls::CallAndroidBack("Extra"), java::Exception);
  EXPECT_EQ(AndroidCalls::CallAndroidBack("Other"), "2");
  MetaData::clear();
  EXPECT_TRUE(java::JavaConfig::values().empty());
}

TEST_F(JavaConfigTest, ArraysAndObjectsAreRefusedWithAWarning) {
  // A refused value costs only its own key: the load succeeds, A and B each give a warning, and C
  // is kept.
  ASSERT_TRUE(MetaData::loadText(R"({"java.activity.A": [1], "java.activity.B": {"x": 1}, "java.activity.C": "ok"})"));
  EXPECT_EQ(linesAt(engine::LogLevel::Warning), 2u);
  EXPECT_EQ(java::JavaConfig::values().size(), 1u);
}

}  // namespace
