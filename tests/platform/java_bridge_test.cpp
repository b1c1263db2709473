// The Java stand-in: value conversions, failures as Java exceptions, the call
// record, and the standard Android world (package manager, bundle, BuildConfig).
#include "launcher/HostFixture.h"

namespace {

using java::Bridge;
using java::Exception;
using java::Ref;
using java::Value;

std::string javaClassOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.javaClass();
  }
  return "<no exception>";
}

TEST(JavaValues, ArgumentsKeepTheirJavaType) {
  EXPECT_TRUE(std::holds_alternative<std::string>(java::arg("text")));  // not a boolean
  EXPECT_TRUE(std::holds_alternative<std::string>(java::arg(std::string_view("v"))));
  EXPECT_TRUE(std::holds_alternative<bool>(java::arg(true)));
  EXPECT_TRUE(std::holds_alternative<int32_t>(java::arg(7)));
  EXPECT_TRUE(std::holds_alternative<int32_t>(java::arg(static_cast<short>(7))));
  EXPECT_TRUE(std::holds_alternative<int64_t>(java::arg(7L)));
  EXPECT_TRUE(std::holds_alternative<float>(java::arg(1.5f)));
  EXPECT_TRUE(std::holds_alternative<double>(java::arg(1.5)));
}

TEST(JavaValues, ConversionsAreStrict) {
  EXPECT_EQ(java::as<std::string>(Value{}), "");
  EXPECT_FALSE(java::as<Ref>(Value{}));
  EXPECT_EQ(java::as<int32_t>(Value(int32_t{5})), 5);
  struct Case {
    const char* name;
    std::function<void()> convert;
  };
  const Case cases[] = {
      {"string as int", [] { java::as<int32_t>(Value(std::string("5"))); }},
      {"int as string", [] { java::as<std::string>(Value(int32_t{5})); }},
      {"long as int", [] { java::as<int32_t>(Value(int64_t{5})); }},
      {"null as int", [] { java::as<int32_t>(Value{}); }},
      {"string as object", [] { java::as<Ref>(Value(std::string("x"))); }},
  };
  for (const auto& c : cases) EXPECT_EQ(javaClassOf(c.convert), "java.lang.ClassCastException") << c.name;
}

class JavaWorld : public HostFixture {};

TEST_F(JavaWorld, FailuresSurfaceAsJavaExceptionsAndAreRecorded) {
  Ref cls = Bridge::defineClass("com.example.Helper");
  cls->setMethod("ok", [](const java::Args&) -> Value { return std::string("fine"); });
  cls->setThrowing("boom", Exception("java.lang.IllegalStateException", "bad state"));
  Bridge::clearCalls();

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* javaClass;
  };
  const Case cases[] = {
      {"null object", [] { Ref().call("anything"); }, "java.lang.NullPointerException"},
      {"unknown class", [] { Bridge::findClass("com.example.Missing"); }, "java.lang.ClassNotFoundException"},
      {"unknown method", [cls] { cls.call("nope", 1); }, "java.lang.NoSuchMethodError"},
      {"unknown field", [cls] { cls.get("NOPE"); }, "java.lang.NoSuchFieldError"},
      {"answer throws", [cls] { cls.call("boom"); }, "java.lang.IllegalStateException"},
      {"wrong result type", [cls] { cls.call<int32_t>("ok"); }, "java.lang.ClassCastException"},
  };
  for (const auto& c : cases) EXPECT_EQ(javaClassOf(c.call), c.javaClass) << c.name;

  const std::vector<std::string> expected = {
      "com.example.Helper.nope(1)", "com.example.Helper.NOPE", "com.example.Helper.boom()", "com.example.Helper.ok()"};
  EXPECT_EQ(Bridge::callTexts(), expected);

  try {
    cls.call("boom");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: bad state");
  }
}

TEST_F(JavaWorld, CallRecordsShowArguments) {
  Ref activity = java::android::currentActivity();
  activity->setMethod("ShowDialog", [](const java::Args& args) -> Value { return std::string(); });
  Bridge::clearCalls();
  activity.call("ShowDialog", "title", std::string("body"), 3, true, java::StringArray{"a", "b"}, Value{});
  ASSERT_EQ(Bridge::calls().size(), 1u);
  const auto call = Bridge::calls()[0];
  EXPECT_EQ(call.target, java::android::kMainActivityClass);
  EXPECT_FALSE(call.isStatic);
  EXPECT_EQ(call.text(), "com.korvix.bramble2.MainActivity#ShowDialog(title, body, 3, true, [a, b], null)");
}

TEST_F(JavaWorld, BundleSemantics) {
  Ref bundle = java::android::newBundle(
      {{"s", std::string("text")}, {"i", int32_t{42}}, {"b", true}, {"f", 1.5f}, {"l", int64_t{1} << 40}});
  EXPECT_EQ(bundle.call<std::string>("getString", "s"), "text");
  EXPECT_TRUE(bundle.call("getString", "missing").isNull());
  EXPECT_EQ(bundle.call<int32_t>("getInt", "i"), 42);
  EXPECT_EQ(bundle.call<int32_t>("getInt", "missing"), 0);
  EXPECT_TRUE(bundle.call<bool>("getBoolean", "b"));
  EXPECT_FALSE(bundle.call<bool>("getBoolean", "missing"));
  EXPECT_FLOAT_EQ(bundle.call<float>("getFloat", "f"), 1.5f);
  EXPECT_TRUE(bundle.call<bool>("containsKey", "l"));
  EXPECT_EQ(bundle.call<int32_t>("size"), 5);
  EXPECT_EQ(bundle.call<java::StringArray>("keySet"), (java::StringArray{"b", "f", "i", "l", "s"}));

  struct Case {
    const char* method;
    const char* key;
    const char* javaClass;
  };
  const Case cases[] = {
      {"getString", "i", "java.lang.ClassCastException"},   {"getInt", "s", "java.lang.ClassCastException"},
      {"getInt", "l", "java.lang.ClassCastException"},      {"getInt", "f", "java.lang.ClassCastException"},
      {"getBoolean", "i", "java.lang.ClassCastException"},  {"getFloat", "i", "java.lang.ClassCastException"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(javaClassOf([&] { bundle.call(c.method, c.key); }), c.javaClass) << c.method << " " << c.key;
  }
  EXPECT_EQ(javaClassOf([&] { bundle.call("getInt"); }), "java.lang.IllegalArgumentException");
  EXPECT_EQ(javaClassOf([&] { bundle.call("getInt", 5); }), "java.lang.ClassCastException");
}

TEST_F(JavaWorld, ApplicationInfoCarriesMetaDataOnlyWhenAskedAndPresent) {
  Ref pm = java::android::currentActivity().call<Ref>("getPackageManager");
  const std::string id = engine::Application::identifier();

  EXPECT_FALSE(pm.call<Ref>("getApplicationInfo", id, java::android::GET_META_DATA).get<Ref>("metaData"))
      << "no meta-data declared";

  MetaData::set("apptype", int32_t{4});
  EXPECT_FALSE(pm.call<Ref>("getApplicationInfo", id, 0).get<Ref>("metaData")) << "flag not given";
  Ref bundle = pm.call<Ref>("getApplicationInfo", id, java::android::GET_META_DATA).get<Ref>("metaData");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle.call<int32_t>("getInt", "apptype"), 4);

  MetaData::set("apptype", int32_t{9});
  EXPECT_EQ(bundle.call<int32_t>("getInt", "apptype"), 4) << "a fetched bundle is a snapshot";

  EXPECT_EQ(javaClassOf([&] { pm.call("getApplicationInfo", "com.other", java::android::GET_META_DATA); }),
            "android.content.pm.PackageManager$NameNotFoundException");
  EXPECT_EQ(javaClassOf([&] { pm.call("getApplicationInfo", id); }), "java.lang.IllegalArgumentException");
}

TEST_F(JavaWorld, PackageInfoReportsTheVersionCode) {
  engine::Application::setVersionCode(317);
  Ref pm = java::android::currentActivity().call<Ref>("getPackageManager");
  Ref info = pm.call<Ref>("getPackageInfo", engine::Application::identifier(), 0);
  EXPECT_EQ(info.get<int32_t>("versionCode"), 317);
}

TEST_F(JavaWorld, BuildConfigFollowsTheApplicationIdentifier) {
  engine::Application::setIdentifier("com.example.app");
  EXPECT_EQ(Bridge::findClass("com.example.app.BuildConfig").get<std::string>("APPLICATION_ID"), "com.example.app");
  EXPECT_EQ(javaClassOf([] { Bridge::findClass("com.velmor.game.BuildConfig"); }), "java.lang.ClassNotFoundException");
  EXPECT_EQ(Bridge::findClass(java::android::kPackageManagerClass).get<int32_t>("GET_META_DATA"), 128);
}

TEST_F(JavaWorld, ResetRestoresTheStandardWorld) {
  java::android::setCurrentActivity({});
  Bridge::removeClass(java::android::kPackageManagerClass);
  Bridge::reset();
  EXPECT_TRUE(java::android::currentActivity());
  EXPECT_NO_THROW(Bridge::findClass(java::android::kPackageManagerClass));
  EXPECT_TRUE(Bridge::calls().empty());
}

}  // namespace
