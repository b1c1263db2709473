// The pipeline fixture: a package (folder, or an Android package answered
// through jar:file:// by the scripted transport), a data folder, CDN hosts
// answered by the scripted transport, and helpers to start the facade and
// step until a milestone.
#pragma once

#include <zip.h>

#include <set>

#include "framework/FrameworkFixture.h"
#include "support/StandInManagers.h"
#include "core/PipelineMilestones.h"
#include "core/Folders.h"
#include "update/FileDigest.h"

namespace fwtest {

// The name is a path relative to the content root. It serves unchanged as file path, URL ending
// and manifest entry.
struct Res {
  std::string name;
  std::string bytes;
};
using Content = std::vector<Res>;

// One line per item, in content order: name, MD5 of the bytes and byte count, split by bars. For
// "ui/main.varn3d" holding "ui-v1" the last part is 5. Empty content gives an empty manifest.
inline std::string manifestOf(const Content& content) {
  std::string text;
  for (const auto& r : content) text += r.name + "|" + FileDigest::md5(r.bytes) + "|" + std::to_string(r.bytes.size()) + "\n";
  return text;
}

// A zip of (entry, bytes), as the content tool writes basedata.txt.
inline std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& scratch) {
  int err = 0;
  zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A scratch file that cannot be opened yields an empty string, not a test failure at this point.
  if (!z) return {};
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves the buffer owned by the caller. libzip reads it only when the archive is
    // closed, so entries must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  // Closing is what writes the archive to disk, so the read below has to come after it.
  zip_close(z);
  std::ifstream in(scratch, std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(scratch);
  return out;
}

// Works on a copy, so the caller's content stays as it was. Names in changes that the content
// lacks are ignored; nothing is added.
inline Content replaced(Content content, const std::map<std::string, std::string>& changes) {
  for (auto& r : content)
    if (auto it = changes.find(r.name); it != changes.end()) r.bytes = it->second;
  return content;
}

class PipelineTest : public FrameworkTest {
 protected:
  enum class Host { Up, Down, Silent };

  void SetUp() override {
    // The base set-up goes first: it resets the host state and creates web, which the handler
    // below is attached to.
    FrameworkTest::SetUp();
    AppConst::socketType = ToInt(PlatformConfig::store_release);
    AppConst::UpdateMode = true;
    AppConst::cdns = AppConst::StringList{hostA, hostB};
    // Host, index and URL all describe the first entry of cdns and have to agree. The path in
    // WebUrl is also the one answer() expects in front of StreamingAssets.
    AppConst::cdnHost = hostA;
    AppConst::cdnIdx = 0;
    AppConst::WebUrl = hostA + "/assets/demo/";
    baseData = zipOf({{"hero.dat", "HERO"}, {"item.dat", "ITEMS"}}, root + "/scratch.zip");
    packageContent = {{"basedata.txt", baseData},
                      {"lua/game_lua.varn3d", "lua-v1"},
                      {"ui/main.varn3d", "ui-v1"},
                      {"3dmodel/r101.varn3d", "r101-v1"},
                      {"3dmodel/r999.varn3d", "r999-v1"}};
    // Package and server start out identical, so their manifests match until a test changes one
    // side.
    serverContent = packageContent;
    // The handler reads the fixture's members at each request, so modes, content and delays
    // changed in mid-test apply to the next request.
    web->setHandler([this](const engine::WebRequestInfo& r) { return answer(r); });
  }

  // ---- the package ----
  void onAndroid() {
    engine::Application::setPlatform(engine::Platform::Android);
    // A non-empty apk is the switch to the Android package: answer() then serves the jar prefix
    // from packageContent, and writePackage() writes nothing.
    apk = root + "/pkg.apk";
    engine::Application::setDataPath(apk);
  }
  std::string packageFolder() const { return Folders::AppContentPath(); }
  void writePackage() {
    if (apk.empty()) {
      for (const auto& r : packageContent) writeFile(package + "/StreamingAssets/" + r.name, r.bytes);
      writeFile(package + "/StreamingAssets/files.txt", manifestOf(packageContent));
    }
  }
  // A data folder as an earlier launch left it.
  void writeData(const Content& content) {
    // Names are appended to this path without a separator, so it has to end in one.
    const std::string data = Folders::DataPath();
    for (const auto& r : content) writeFile(data + r.name, r.bytes);
    writeFile(data + "files.txt", manifestOf(content));
  }

  // ---- the web ----
  std::optional<engine::ScriptedResponse> answer(const engine::WebRequestInfo& r) {
    std::string url = r.url;
    if (!apk.empty() && url.rfind(packagePrefix(), 0) == 0) {
      const std::string name = url.substr(packagePrefix().size());
      // Built on request from the current packageContent, so digests and sizes follow edits a test
      // makes.
      if (name == "files.txt") return ok(manifestOf(packageContent));
      for (const auto& res : packageContent)
        if (res.name == name) return ok(res.bytes);
      return fail("Cannot read " + name + " from the package");
    }
    for (const std::string& host : {hostA, hostB}) {
      const std::string root = host + "/assets/demo/StreamingAssets/";
      if (url.rfind(root, 0) != 0) continue;
      Host mode = host == hostA ? modeA : modeB;
      std::string path = url.substr(root.size());
      // Cuts off a query: "ui/main.varn3d?v=1" becomes "ui/main.varn3d". Without a question mark
      // find gives npos and the whole path is kept.
      const std::string name = path.substr(0, path.find('?'));
      if (name == "files.txt") {
        // Counted before the mode is looked at, so requests to a host that is down or silent are
        // included.
        ++manifestRequests[host];
        manifestTimes.emplace_back(host, engine::Time::time());
        // Having an entry here is enough: the manifest is answered after that many frames even if
        // the host's mode is Down or Silent, because this returns before the mode checks.
        if (manifestDelayFrames.count(host)) {
          auto response = ok(serverManifest ? *serverManifest : manifestOf(serverContent));
          response->delayFrames = manifestDelayFrames[host];
          return response;
        }
      } else {
        // Notes every non-manifest request, including repeats and ones that then fail.
        downloads.push_back(name);
      }
      if (mode == Host::Down) return fail("Couldn't connect to server");
      if (mode == Host::Silent) {
        engine::ScriptedResponse hang;
        hang.delayFrames = -1;
        return hang;
      }
      // A serverManifest set by a test can disagree with serverContent, for example by listing a
      // file that then gets the 404 below.
      if (name == "files.txt") return ok(serverManifest ? *serverManifest : manifestOf(serverContent));
      for (const auto& res : serverContent)
        if (res.name == name) return ok(res.bytes);
      return engine::ScriptedResponse{404, {}, "", "", 0, 0};
    }
    // The URL belongs to neither the package nor a known host, so no scripted answer is given.
    return std::nullopt;
  }
  static std::optional<engine::ScriptedResponse> ok(std::string body) {
    engine::ScriptedResponse response;
    response.body = std::move(body);
    return response;
  }
  static std::optional<engine::ScriptedResponse> fail(std::string error) {
    engine::ScriptedResponse response;
    response.error = std::move(error);
    return response;
  }
  std::string packagePrefix() const { return "jar:file://" + apk + "!/assets/"; }

  // ---- running ----
  // With `realBundles` the start-up command's own bundle manager serves the
  // pipeline: the content then needs the manifest bundle and "common".
  void startUp(bool realBundles = false) {
    makeGameManagerObject();
    // The start-up command keeps these names: the pipeline runs on the stand-ins.
    AppFacade::Instance().AddManager<testsupport::StandInLuaHost>("LuaManager");
    if (!realBundles) AppFacade::Instance().AddManager<testsupport::StandInResourceLoader>("ResourceManager");
    AppFacade::Instance().StartUp();
  }
  testsupport::StandInLuaHost* luaHost() { return AppFacade::Instance().GetManager<testsupport::StandInLuaHost>("LuaManager"); }
  // With the default delta of 0.1 the limit of 3000 frames is 300 seconds of engine time.
  bool runUntil(const char* milestone, int maxFrames = 3000) {
    return stepUntil([&] { return engine::Milestones::reached(milestone); }, maxFrames);
  }
  // A set, so request order and repeats are lost; use downloads where they matter.
  std::set<std::string> downloaded() const { return {downloads.begin(), downloads.end()}; }
  std::string dataFile(const std::string& name) const { return readFile(Folders::DataPath() + name); }
  // Compares only the start of each tip, so text that follows the default wording does not matter.
  bool showedDownloadTips() const { return loading.showedPrefix(defaultLoadingText("UpdateRes_Tips")); }

  const std::string hostA = "http://cdn-a.test";
  const std::string hostB = "http://cdn-b.test";
  Host modeA = Host::Up, modeB = Host::Up;
  std::map<std::string, int> manifestDelayFrames;
  std::map<std::string, int> manifestRequests;
  std::vector<std::pair<std::string, double>> manifestTimes;  // host, scaled time of the request
  std::optional<std::string> serverManifest;  // instead of the one made from serverContent
  std::vector<std::string> downloads;
  std::string apk;
  std::string baseData;
  Content packageContent, serverContent;
};

}  // namespace fwtest
