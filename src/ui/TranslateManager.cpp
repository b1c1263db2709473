// The translation manager's two routes.
#include "ui/TranslateManager.h"

#include <charconv>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/AppConst.h"
#include "core/HostLog.h"
#include "engine/Application.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"
#include "engine/WebRequest.h"

// Sends texts out for translation over HTTP or through the Android activity and hands the result
// to a script function. Awake prepares both routes by setting Instance, reading the service
// settings and registering the two messages. Translate starts a coroutine that waits for the
// response, parses it and calls back. Translate2 files the callback in transDict under a new id,
// and TransBack later takes it out by that id.
engine::Handle<TranslateManager> TranslateManager::Instance;
std::string TranslateManager::ServiceUrl = TranslateManager::kDefaultServiceUrl;
std::string TranslateManager::CaFile;

namespace {

// The statics outlive a manager, so a state reset has to restore them. Otherwise settings read
// from one package's meta-data would stay, because Awake overwrites them only with non-empty
// strings.
const engine::StateReset translateReset([] {
  TranslateManager::Instance = {};
  TranslateManager::ServiceUrl = TranslateManager::kDefaultServiceUrl;
  TranslateManager::CaFile.clear();
});

// The id after the last "||": the translated text may hold "||" itself.
bool splitAnswer(const std::string& result, std::string& text, int32_t& id) {
  // Searching from the end keeps earlier bars in the text: "a||b||12" splits at index 4 into
  // "a||b" and 12.
  const size_t at = result.rfind("||");
  if (at == std::string::npos) return false;
  const char* first = result.data() + at + 2;
  const char* last = result.data() + result.size();
  auto [end, ec] = std::from_chars(first, last, id);
  // The whole tail must be one int32 number. "12x" stops before the end, and an empty or
  // out-of-range tail is an error; `text` stays untouched in these cases.
  if (ec != std::errc() || end != last || first == last) return false;
  text = result.substr(0, at);
  return true;
}

}  // namespace

void TranslateManager::Awake() {
  Instance = engine::Handle<TranslateManager>(this);
  if (std::string url = AppConst::GetMetaValueString(kUrlMetaKey); !url.empty()) ServiceUrl = url;
  if (std::string ca = AppConst::GetMetaValueString(kCaFileMetaKey); !ca.empty()) CaFile = ca;
  registerMessage("TransBack", [this](const std::string& result) { TransBack(result); });
  registerMessage("TransCall", [this](const std::string& message) { TransCall(message); });
}

std::string TranslateManager::RequestUrl(const std::string& sourceText, const std::string& sourceLan,
                                         const std::string& targetLan, const std::string& key,
                                         const std::string& clientId, bool withKey) {
  using engine::WebRequest;
  // Trailing slashes go first, so a base of "host/api//" and one of "host/api" give the same path
  // with a single slash before the service path.
  std::string url = ServiceUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/";
  url += kServicePath;
  url += "?q=" + WebRequest::EscapeURL(sourceText);
  url += "&target=" + WebRequest::EscapeURL(targetLan);
  url += "&source=" + WebRequest::EscapeURL(sourceLan);
  url += "&key=" + (withKey ? WebRequest::EscapeURL(key) : std::string());
  url += "&cid=" + WebRequest::EscapeURL(clientId);
  return url;
}

bool TranslateManager::ParseTranslation(const std::string& body, std::string& text, std::string& why) {
  // The last argument turns exceptions off: malformed input gives a discarded value, which is
  // tested next, instead of a throw.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) {
    why = "the body is not JSON";
    return false;
  }
  // Each level's type and key are checked before the lookup, since operator[] on a const JSON
  // value must not be given a missing key. A failed check leaves a null pointer that the later
  // tests carry through to the error below.
  const auto* data = json.is_object() && json.contains("data") ? &json["data"] : nullptr;
  const auto* list = data && data->is_object() && data->contains("translations") ? &(*data)["translations"] : nullptr;
  if (!list || !list->is_array() || list->empty()) {
    why = "no data.translations list";
    return false;
  }
  // Index 0 exists because an empty list was turned away above; further translations are ignored.
  const auto& first = (*list)[0];
  if (!first.is_object() || !first.contains("translatedText") || !first["translatedText"].is_string()) {
    why = "no text in data.translations[0].translatedText";
    return false;
  }
  text = first["translatedText"].get<std::string>();
  return true;
}

void TranslateManager::Translate(const std::string& sourceText, const std::string& sourceLan,
                                 const std::string& targetLan, const lua::LuaRef& luaFun, const std::string& key,
                                 const std::string& client_id) {
  StartCoroutine(request(RequestUrl(sourceText, sourceLan, targetLan, key, client_id, true),
                         RequestUrl(sourceText, sourceLan, targetLan, key, client_id, false), luaFun));
}

// The parameters are taken by value so that the coroutine owns them: Translate returns, and its
// reference arguments may be gone, while the request is still waiting.
engine::Routine TranslateManager::request(std::string url, std::string shownUrl, lua::LuaRef luaFun) {
  std::unique_ptr<engine::WebRequest> web = engine::WebRequest::Get(std::move(url));
  if (!CaFile.empty()) web->setCaFile(CaFile);
  web->SendWebRequest();
  co_await web;
  if (!web->error().empty()) {
    HostLog::LogOnScreen("ERROR:" + web->error() + "_" + shownUrl);
    co_return;
  }
  std::string text, why;
  if (!ParseTranslation(web->downloadHandler().text(), text, why)) {
    HostLog::LogError("TranslateManager: the service's answer is no translation: " + why);
    co_return;
  }
  if (luaFun) luaFun.call({lua::Value(std::move(text))});
}

void TranslateManager::Translate2(const std::string& sourceText, const std::string& sourceLan,
                                  const std::string& targetLan, const lua::LuaRef& action) {
  // The addition is unsigned because signed overflow would be undefined. After 2147483647 the id
  // wraps to -2147483648, which splitAnswer can still read.
  key = static_cast<int32_t>(static_cast<uint32_t>(key) + 1u);
  const int32_t id = key;
  // Stored before the activity is asked, so that an answer finds its callback however soon it
  // comes.
  transDict[id] = action;
  std::string answer;
  if (engine::Application::platform() == engine::Platform::Android)
    answer = java::android::currentActivity().call<std::string>("googleTranslate", sourceText, sourceLan, targetLan,
                                                                 std::to_string(id));
  HostLog::LogOnScreen(answer);
}

void TranslateManager::TransBack(const std::string& result) {
  std::string text;
  int32_t id = 0;
  if (!splitAnswer(result, text, id)) {
    HostLog::LogWarning("TransBack: no request id after \"||\"");
    return;
  }
  auto it = transDict.find(id);
  // An unknown id is dropped quietly; a second answer to the same request ends here, as the first
  // one erased the entry.
  if (it == transDict.end()) return;
  // Out of the table before the call: the callback may ask again.
  lua::LuaRef callback = std::move(it->second);
  transDict.erase(it);
  if (callback) callback.call({lua::Value(std::move(text))});
}

void TranslateManager::TransCall(const std::string& message) { HostLog::LogOnScreen(message); }
