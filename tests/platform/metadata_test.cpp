// Meta-data loading from the flat JSON file that stands in for the package's
// meta-data bundle.
#include "launcher/HostFixture.h"

namespace {

using engine::LogLevel;

// Checks how MetaData turns a flat JSON object into typed values, through loadText and loadFile.
// Each load replaces what was there, and a failed one leaves the store empty and logs one error
// naming the source. The last test carries a loaded file on into AppConst.
TEST_F(HostFixture, ValuesKeepTheirJavaTypes) {
  ASSERT_TRUE(MetaData::loadText(
      R"({"platform": "gp", "apptype": 4, "neg": -3, "big": 4294967296, "huge": 18446744073709551615,
          "on": true, "ratio": 0.5})"));
  const auto v = MetaData::values();
  EXPECT_EQ(std::get<std::string>(v.at("platform")), "gp");
  EXPECT_EQ(std::get<int32_t>(v.at("apptype")), 4);
  EXPECT_EQ(std::get<int32_t>(v.at("neg")), -3);
  // 4294967296 is 2^32, too big for int32_t, so it is kept as int64_t. The "huge" value, 2^64 - 1,
  // does not fit int64_t either and falls back to float.
  EXPECT_EQ(std::get<int64_t>(v.at("big")), int64_t{4294967296});
  EXPECT_TRUE(std::holds_alternative<float>(v.at("huge")));
  EXPECT_EQ(std::get<bool>(v.at("on")), true);
  EXPECT_FLOAT_EQ(std::get<float>(v.at("ratio")), 0.5f);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(HostFixture, UnusableDocumentsGiveOneErrorAndEmptyMetaData) {
  // Covers broken syntax, blank text, invalid UTF-8, and valid JSON whose top level is not an
  // object.
  const char* documents[] = {"{", "", "   ", "[1, 2]", "\"text\"", "42", "null", "{\"a\": 1,}", "{\"a\": 1} trailing",
                             "\xff\xfe{}"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    // Put back for each document, because the previous failure emptied the store and the check for
    // emptiness would otherwise prove nothing.
    MetaData::set("stale", int32_t{1});
    log.clear();
    EXPECT_FALSE(MetaData::loadText(text, "META.json"));
    EXPECT_TRUE(MetaData::empty()) << "earlier meta-data is gone too";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
    EXPECT_TRUE(log.contains("META.json"));
  }
}

TEST_F(HostFixture, NonScalarValuesAreSkippedWithAWarning) {
  // A value that is not a scalar does not fail the load; null, the array and the object give one
  // warning each.
  ASSERT_TRUE(MetaData::loadText(R"({"a": null, "b": [1], "c": {"x": 1}, "d": "kept"})"));
  EXPECT_EQ(MetaData::values().size(), 1u);
  EXPECT_EQ(linesAt(LogLevel::Warning), 3u);
  EXPECT_EQ(linesAt(LogLevel::Error), 0u);
}

TEST_F(HostFixture, LoadFileReplacesAndReportsUnreadableFiles) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/meta.json", R"({"apptype": 1011})");
  MetaData::set("stale", int32_t{1});
  ASSERT_TRUE(MetaData::loadFile(dir + "/meta.json"));
  EXPECT_EQ(MetaData::values().size(), 1u);

  // The second path is the directory itself: it exists but cannot be read as a file.
  for (const std::string& path : {dir + "/missing.json", dir}) {
    SCOPED_TRACE(path);
    log.clear();
    EXPECT_FALSE(MetaData::loadFile(path));
    EXPECT_TRUE(MetaData::empty());
    EXPECT_EQ(linesAt(LogLevel::Error), 1u);
    EXPECT_TRUE(log.contains(path));
  }
}

TEST_F(HostFixture, LoadedFileAnswersAppConstOnAndroid) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/meta.json", R"({"apptype": 1011, "platform": "store_b"})");
  engine::Application::setPlatform(engine::Platform::Android);
  ASSERT_TRUE(MetaData::loadFile(dir + "/meta.json"));
  // Runs after the platform is set and the file is loaded, so that both are in place when AppConst
  // takes its values.
  AppConst::Init();
  EXPECT_EQ(AppConst::socketType, 1011);
  EXPECT_EQ(AppConst::GetMetaValueString("platform"), "store_b");
  EXPECT_TRUE(AppConst::httpAddrs.has_value());
}

}  // namespace
