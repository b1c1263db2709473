// Content folders with a problem: pack fails naming the file, returns 1 and
// leaves no output (or the previous output untouched).
#include <functional>

#include "engine/Log.h"
#include "pack_fixture.h"

using namespace packtest;

namespace {

// One broken content folder. The test lets breakIt damage a fresh copy of the demo or change the
// options, then looks for file and message as plain substrings of the single error text, so both
// must match pack's wording exactly, quotes included.
struct Case {
  const char* what;
  // The options are the test's per-row copy, so a row may change them freely. The fixture comes
  // first, though the rows below leave it unnamed and work from the content path.
  std::function<void(PackFixture&, const fs::path& content, tools::PackOptions& options)> breakIt;
  // Not always a file: the row for the command-line folder name expects the option itself,
  // "--cdn-dir".
  const char* file;     // fragment of the path the error must name
  const char* message;  // fragment of the reason
};

nlohmann::json readJson(const fs::path& content) { return nlohmann::json::parse(readText(content / "content.json")); }
// Rewrites the whole document after the edit. parse throws when content.json is absent or
// malformed, so this works only on a copy that is still valid; rows that test those two states
// remove or overwrite the file directly.
void editJson(const fs::path& content, const std::function<void(nlohmann::json&)>& edit) {
  auto doc = readJson(content);
  edit(doc);
  writeText(content / "content.json", doc.dump(2));
}

const std::vector<Case>& cases() {
  // Built on the first call and shared afterwards. Some rows lean on the demo: making common
  // depend on ui/mainui_asset closes a loop only because the demo already has the opposite
  // dependency, and bg.PNG beside bg.png needs a file system that tells case apart. The unreadable
  // file is a link to a target that does not exist, which fails to open for the root user too.
  static const std::vector<Case> list = {
      {"template that does not parse",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/ui/loading_asset/LoadingPanel.prefab.json", "{\"name\": "); },
       "bundles/ui/loading_asset/LoadingPanel.prefab.json", "not valid JSON"},
      {"template that is not one object",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/ui/loading_asset/LoadingPanel.prefab.json", "[{}]"); },
       "LoadingPanel.prefab.json", "one JSON object"},
      {"template with an unknown object field",
       [](auto&, const fs::path& c, auto&) {
         // The error names the object by its path of names from the root, so BtnStart inside
         // MainPanel is reported as MainPanel/BtnStart.
         writeText(c / "bundles/ui/mainui_asset/MainPanel.prefab.json",
                   R"({"name": "MainPanel", "children": [{"name": "BtnStart", "colour": [1,1,1,1]}]})");
       },
       "MainPanel.prefab.json", "MainPanel/BtnStart: unknown field \"colour\""},
      {"template with a short vector",
       [](auto&, const fs::path& c, auto&) {
         // One number where pivot needs two; the message joins the outer and inner field names
         // with a dot.
         writeText(c / "bundles/ui/mainui_asset/MainPanel.prefab.json", R"({"name": "M", "rect": {"pivot": [0.5]}})");
       },
       "MainPanel.prefab.json", "\"rect.pivot\" must be an array of 2 numbers"},
      {"component without a type",
       [](auto&, const fs::path& c, auto&) {
         // The object has a single component, so the #0 in the message shows that components are
         // counted from zero.
         writeText(c / "bundles/ui/mainui_asset/MainPanel.prefab.json", R"({"name": "M", "components": [{"text": "x"}]})");
       },
       "MainPanel.prefab.json", "M: component #0 needs a \"type\""},
      {"missing dependency",
       [](auto&, const fs::path& c, auto&) {
         editJson(c, [](auto& d) { d["deps"]["ui/mainui_asset"] = {"common", "fonts"}; });
       },
       "content.json", "\"fonts\", which is missing"},
      {"dependencies of a bundle that does not exist",
       [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d["deps"]["arena"] = {"common"}; }); },
       "content.json", "no bundle \"arena\""},
      {"circular dependencies",
       [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d["deps"]["common"] = {"ui/mainui_asset"}; }); },
       "content.json", "circular dependency"},
      {"unreadable file",
       [](auto&, const fs::path& c, auto&) { fs::create_symlink(c / "nowhere.png", c / "bundles/common/gone.png"); },
       "bundles/common/gone.png", "cannot read"},
      {"CDN folder escaping the output",
       [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d["cdn_dir"] = "../../outside"; }); },
       "content.json", "bad CDN folder name"},
      {"--cdn-dir escaping the output", [](auto&, const fs::path&, auto& o) { o.cdnDir = "/etc"; }, "--cdn-dir",
       "bad CDN folder name"},
      {"bundle folder name files.txt cannot carry",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/bad|name/a.txt", "x"); }, "bundles/bad|name",
       "cannot be a bundle name"},
      {"bundle folder named like a bundle file",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/x.varn3d/a.txt", "x"); }, "bundles/x.varn3d",
       "must not contain \".varn3d\""},
      {"file outside any bundle folder",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/loose.txt", "x"); }, "bundles/loose.txt",
       "belong to no bundle"},
      {"folder link", [](auto&, const fs::path& c, auto&) { fs::create_directory_symlink(c / "lua", c / "bundles/linked"); },
       "bundles/linked", "links to a folder"},
      {"unsupported asset file", [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/common/notes.md", "# x"); },
       "bundles/common/notes.md", "unsupported asset file"},
      {"PNG that is not one", [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/common/broken.png", "GIF89a"); },
       "bundles/common/broken.png", "PNG"},
      {"WAV that is not one", [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/common/beep.wav", "OggS...."); },
       "bundles/common/beep.wav", "not a WAV file"},
      {"material that is not an object",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/common/ui.mat.json", "[1, 2]"); },
       "bundles/common/ui.mat.json", "JSON object"},
      {"two files giving one asset",
       [](auto&, const fs::path& c, auto&) { fs::copy_file(c / "bundles/common/bg.png", c / "bundles/common/bg.PNG"); },
       "bundles/common/bg", "same sprite asset \"bg\""},
      {"Lua folder with a non-script",
       [](auto&, const fs::path& c, auto&) { writeText(c / "lua/Logic/notes.txt", "x"); }, "lua/Logic/notes.txt",
       "not a Lua script"},
      {"bundle named like the Lua bundle",
       [](auto&, const fs::path& c, auto&) { writeText(c / "bundles/lua/game_lua/a.txt", "x"); }, "bundles/lua/game_lua",
       "collides with the Lua bundle"},
      {"empty base-data table", [](auto&, const fs::path& c, auto&) { writeText(c / "basedata/empty.dat", ""); },
       "basedata/empty.dat", "empty table"},
      {"base-data file that is not a table",
       [](auto&, const fs::path& c, auto&) { writeText(c / "basedata/readme.txt", "x"); }, "basedata/readme.txt",
       "not a base-data table"},
      {"scene of another form",
       [](auto&, const fs::path& c, auto&) { writeText(c / "scene/Launch.scene.json", R"({"objects": {}})"); },
       "scene/Launch.scene.json", "\"objects\" must be an array"},
      {"no first scene anywhere", [](auto&, const fs::path&, auto& o) { o.firstScene.clear(); }, "content/scene",
       "no first scene main.scene.json"},
      {"missing content.json", [](auto&, const fs::path& c, auto&) { fs::remove(c / "content.json"); }, "content.json",
       "missing"},
      {"content.json that does not parse", [](auto&, const fs::path& c, auto&) { writeText(c / "content.json", "{,}"); },
       "content.json", "not valid JSON"},
      {"content.json without ver", [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d.erase("ver"); }); },
       "content.json", "missing \"ver\""},
      {"no key at all", [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d.erase("abkey"); }); },
       "content.json", "missing \"abkey\" (or give --key)"},
      {"content.json with a text key", [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d["abkey"] = "77"; }); },
       "content.json", "\"abkey\" must be a 32-bit integer"},
      {"package naming an unknown resource",
       [](auto&, const fs::path& c, auto&) { editJson(c, [](auto& d) { d["package"] = {"common.varn3d", "nope.varn3d"}; }); },
       "content.json", "package: no resource \"nope.varn3d\""},
      {"content folder that does not exist", [](auto&, const fs::path& c, auto& o) { o.contentDir += "-absent"; },
       "content-absent", "not a content folder"},
      {"output inside the content folder",
       [](auto&, const fs::path& c, auto& o) { o.outDir = (c / "build").string(); }, "content/build",
       "must not contain each other"},
  };
  return list;
}

}  // namespace

TEST_F(PackFixture, BrokenContentFailsNamingTheFileAndWritesNothing) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    // Starts each row from the untouched demo. Without the removal, files added by an earlier row
    // would stay, and the recursive copy would throw on the first file already there, as it has no
    // overwrite option.
    fs::remove_all(content);
    fs::copy(fs::path(VELMOR_SOURCE_DIR) / "content" / "demo", content, fs::copy_options::recursive);
    // A fresh copy keeps a changed cdnDir, firstScene, contentDir or outDir from reaching the next
    // row.
    tools::PackOptions broken = options;
    c.breakIt(*this, content, broken);
    // Must exist before runPack so that it catches the line logged there.
    engine::LogCapture log;
    EXPECT_EQ(tools::runPack(broken), 1);
    // runPack gives back only an exit code, so the same input is packed again to get the error
    // text. That text then has to appear in the log after "pack failed: ".
    auto result = tools::pack(broken);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.file), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_TRUE(log.contains("pack failed: " + result.error));
    // No row packs successfully, so the folder can exist only if a failed pack made it.
    EXPECT_FALSE(fs::exists(out));
    // The output folder of the last row lies here, inside the content, where the check on out
    // would not see it.
    EXPECT_FALSE(fs::exists(content / "build"));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(PackFixture, FailedPackLeavesThePreviousOutputAsItWas) {
  ASSERT_TRUE(packIt().ok);
  // Names and bytes are both kept, so a file added, dropped or altered by the failed pack makes
  // the later comparison differ.
  auto before = tree(out);
  writeText(content / "bundles/common/broken.png", "not a png");
  auto result = packIt();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(tree(out), before);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackFixture, RefusesToReplaceAFolderThatIsNotAPackOutput) {
  // out now holds a file but nothing pack wrote, which is what has to make pack refuse.
  writeText(out / "thesis.tex", "years of work");
  auto result = packIt();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("not a pack output"), std::string::npos) << result.error;
  EXPECT_EQ(readText(out / "thesis.tex"), "years of work");
  EXPECT_TRUE(leftovers().empty());
  // An empty folder is fine.
  fs::remove(out / "thesis.tex");
  // The folder itself still exists, so this packs over an empty folder and not to a missing path.
  EXPECT_TRUE(packIt().ok);
}
