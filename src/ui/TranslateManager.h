// The translation manager: translates a text for the scripts (a chat line
// into the player's language) by one of two routes. The HTTP route sends one
// GET to the machine-translation service's "language/translate/v2" with the
// service key the script passes, and hands the translated text to the
// script's function. The Android route asks the activity's googleTranslate
// and matches the answer it sends later (TransBack: text + "||" + id) to the
// waiting function by request id.
//
// The service key is a secret of the scripts: it goes into the request and
// nowhere else. No log line, on-screen line or error text carries the URL
// with it; they show the URL with the key's value left out.
//
// Where the service is: ServiceUrl (scheme and host, optionally a base path),
// replaced by the package meta-data string "translateUrl" when the manager is
// created; CaFile, from "translateCaFile", names the PEM file of the
// authorities that an https service's certificate is checked against instead
// of the system's store. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/Manager.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "lua/bind/LuaRef.h"

class TranslateManager : public Manager {
 public:
  static constexpr const char* kServicePath = "language/translate/v2";
  static constexpr const char* kUrlMetaKey = "translateUrl";
  static constexpr const char* kCaFileMetaKey = "translateCaFile";
  static constexpr const char* kDefaultServiceUrl = "https://translation.googleapis.com";

  // The live instance, set when the component is created.
  static engine::Handle<TranslateManager> Instance;
  // The service's base address and the authorities file (see above).
  static std::string ServiceUrl;
  static std::string CaFile;

  // Last request id used on the Android route.
  int32_t key = 0;
  // Android-route requests waiting for their TransBack, by id.
  std::map<int32_t, lua::LuaRef> transDict;

  // HTTP route: `luaFun` (may be nil) receives the translated text. A
  // transport or HTTP error shows one on-screen line and calls nothing.
  void Translate(const std::string& sourceText, const std::string& sourceLan, const std::string& targetLan,
                 const lua::LuaRef& luaFun, const std::string& key, const std::string& client_id);
  // Android route: `action` (may be nil) receives the translated text once
  // the activity's TransBack for the new id arrives.
  void Translate2(const std::string& sourceText, const std::string& sourceLan, const std::string& targetLan,
                  const lua::LuaRef& action);
  // From the Android side: translated text + "||" + request id.
  void TransBack(const std::string& result);
  // From the Android side: a text for the on-screen log.
  void TransCall(const std::string& message);

  // The request of the HTTP route: ServiceUrl + "/language/translate/v2?q=
  // &target=&source=&key=&cid=", every value percent-encoded. With
  // `withKey` false the key's value is left out ("&key=&cid="): the form
  // for log lines.
  static std::string RequestUrl(const std::string& sourceText, const std::string& sourceLan,
                                const std::string& targetLan, const std::string& key, const std::string& clientId,
                                bool withKey);
  // The translation in a response body: data.translations[0].translatedText;
  // false (and `why`) when the body does not have that shape.
  static bool ParseTranslation(const std::string& body, std::string& text, std::string& why);

  std::string typeName() const override { return "TranslateManager"; }

 protected:
  void Awake() override;

 private:
  engine::Routine request(std::string url, std::string shownUrl, lua::LuaRef luaFun);
};
