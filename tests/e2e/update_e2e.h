// Shared pieces of the update end-to-end tests: a CDN tree on disk served by
// the development servers (two hosts, fault rules), the client state pointed
// at them, and a bounded frame loop that gives the sockets real time.
#pragma once

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "update/FileDigest.h"
#include "tools/DevServers.h"
#include "update/DownLoadHelper.h"
#include "update/Md5Manager.h"
#include "core/Ports.h"

namespace updatee2e {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::bytesOf;

// Steps frames (sleeping `sleepMs` after each) until `done` holds or `wallSeconds` pass.
inline bool runFrames(const std::function<bool()>& done, double wallSeconds, int sleepMs = 2) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    engine::Engine::instance().step();
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  }
  return true;
}

// Every resource on the CDN: name -> bytes.
using Resources = std::map<std::string, std::string>;

class UpdateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    resetAll();
    engine::Application::setPersistentDataPath(root + "/persist");
    dataPath = Folders::DataPath();
    std::filesystem::create_directories(dataPath);
  }

  void TearDown() override {
    engine::Engine::instance().reset();
    servers.stop();
    engine::PlayerPrefs::close();
    resetAll();
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  std::string cdnRoot() const { return root + "/out/cdn/assets/demo/StreamingAssets/"; }

  // Writes the resources and their files.txt into the CDN tree.
  void publish(const Resources& resources) {
    std::string manifest;
    for (const auto& [name, bytes] : resources) {
      writeFile(cdnRoot() + name, bytes);
      manifest += name + "|" + FileDigest::md5(bytes) + "|" + std::to_string(bytes.size()) + "\n";
    }
    writeFile(cdnRoot() + "files.txt", manifest);
  }

  bool startServers(const std::string& faults, int hosts = 2) {
    tools::ServeOptions options;
    options.content = root + "/out";
    options.cdnPorts = std::vector<int>(static_cast<size_t>(hosts), 0);
    options.faults = faults;
    std::string error;
    if (!servers.start(options, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    pointClientAt(servers.cdnUrls());
    return true;
  }

  // The client's CDN settings as the status reply leaves them.
  static void pointClientAt(const std::vector<std::string>& cdns) {
    AppConst::cdns = cdns;
    AppConst::cdnIdx = 0;
    AppConst::cdnHost = cdns.front();
    AppConst::cdnHostErrorCount = 0;
    AppConst::WebUrl = cdns.front() + "/assets/demo/";
  }

  // What the pipeline does at every start: fetch the server manifest, compare,
  // download what differs. Returns the helper (its object lives on) or null.
  DownLoadHelper* sync(double wallSeconds, int sleepMs = 2) {
    auto request = engine::WebRequest::Get(CdnLayout::ManifestUrl("1"));
    request->SendWebRequest();
    if (!runFrames([&] { return request->isDone(); }, 10) || !request->error().empty()) {
      ADD_FAILURE() << "files.txt: " << request->error();
      return nullptr;
    }
    Md5Manager::InitLocal();
    std::vector<DownLoadHelper::Record> records;
    for (const auto& entry : UpdateResInfo::ParseServer(request->downloadHandler().text())) {
      Md5Manager::AddServer(entry.name, entry.md5, entry.size);
      if (Md5Manager::CanUpdate(entry.name))
        records.push_back({entry.name, CdnLayout::ResourceUrl(entry.name, entry.md5), dataPath + entry.name, entry.md5,
                           std::to_string(entry.size)});
    }
    selected = records.size();
    complete = false;
    DownLoadHelper* helper = DownLoadHelper::GetLoadHelper();
    helper->StartLoad(records, nullptr, [this] { complete = true; });
    if (!runFrames([&] { return complete; }, wallSeconds, sleepMs)) {
      ADD_FAILURE() << "the sync did not complete";
      return nullptr;
    }
    return helper;
  }

  // Every entry of the local manifest names a file with exactly that length and digest.
  ::testing::AssertionResult recordedFilesMatch() const {
    auto local = UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt");
    for (const auto& e : local.entries()) {
      const std::string path = dataPath + e->name;
      if (FileDigest::sizefile(path) != e->size || FileDigest::md5file(path) != e->md5)
        return ::testing::AssertionFailure() << e->name << " on disk differs from its entry " << e->ToString();
    }
    return ::testing::AssertionSuccess() << local.size() << " entries";
  }

  size_t servedFor(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& r : servers.requests()) n += r.target.find(fragment) != std::string::npos;
    return n;
  }

  testsupport::TempFolder folder{"velmor-update-e2e"};
  const std::string root = folder.str();
  std::string dataPath;
  tools::DevServers servers;
  size_t selected = 0;
  bool complete = false;
};

}  // namespace updatee2e
