// The status reply: a MessagePack map whose "d" holds the payload. Every key
// is type-checked before the reply is accepted, so a reply with a key of the
// wrong type ends its attempt (the watchdog retries) without half-applying.
#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "core/Ports.h"
#include "core/AppConst.h"
#include "launcher/ClientSettings.h"
#include "core/Deployment.h"
#include "launcher/LaunchServices.h"
#include "launcher/Main.h"
#include "launcher/StartLoading.h"
#include "core/HostLog.h"

namespace {

// Turns the body of a status request into launcher settings in two stages, so a reply that fails a
// check changes no setting. OnStatusReply unpacks the bytes, finds the map under "d" and has
// readPayload copy the known keys into a StatusPayload, where an empty optional means the key was
// absent. The values are then applied in a fixed order to AppConst, ClientSettings, the bundle key
// and the loading screen, and LoadVerSuccess carries the launch on. False means the reply was not
// accepted; true means it was, even if an error or maintenance notice ended the handling early.
struct StatusPayload {
  std::optional<std::string> error, r_ver, content, loading;
  std::optional<int64_t> cdn_status, abkey, res_ver, open_gameload;
  std::optional<std::string> trial_ver, ver, cdn_dir;
  std::optional<std::vector<std::string>> cdn_domain;
  std::string text;  // the payload as text, for the log
};

// A MessagePack value as JSON. Nesting beyond kMaxDepth is cut (null): a
// gateway's payload is a few levels deep.
constexpr int kMaxDepth = 64;

// Calls itself for nested values, with the outermost at depth 0. A value at depth 64 is still
// converted and one at depth 65 becomes null, which bounds the stack a deeply nested reply can
// use.
nlohmann::json toJson(const msgpack::object& o, int depth = 0) {
  using msgpack::type::object_type;
  if (depth > kMaxDepth) return nullptr;
  switch (o.type) {
    case object_type::NIL: return nullptr;
    case object_type::BOOLEAN: return o.via.boolean;
    case object_type::POSITIVE_INTEGER: return o.via.u64;
    case object_type::NEGATIVE_INTEGER: return o.via.i64;
    case object_type::FLOAT32:
    // JSON has no NaN or infinity, so those become null. msgpack keeps both float widths in f64.
    case object_type::FLOAT64: return std::isfinite(o.via.f64) ? nlohmann::json(o.via.f64) : nlohmann::json(nullptr);
    case object_type::STR: return std::string(o.via.str.ptr, o.via.str.size);
    // Binary and extension data appear by size alone, because their bytes need not be valid text.
    case object_type::BIN: return "BIN(size:" + std::to_string(o.via.bin.size) + ")";
    case object_type::EXT: return "EXT(type:" + std::to_string(o.via.ext.type()) + ",size:" + std::to_string(o.via.ext.size) + ")";
    case object_type::ARRAY: {
      nlohmann::json a = nlohmann::json::array();
      for (uint32_t i = 0; i < o.via.array.size; ++i) a.push_back(toJson(o.via.array.ptr[i], depth + 1));
      return a;
    }
    case object_type::MAP: {
      nlohmann::json m = nlohmann::json::object();
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        const msgpack::object_kv& kv = o.via.map.ptr[i];
        // JSON object keys must be strings, so a key of another type is replaced by its JSON text:
        // the integer 7 becomes "7". If two keys end up equal, the later value wins.
        std::string key = kv.key.type == object_type::STR ? std::string(kv.key.via.str.ptr, kv.key.via.str.size)
                                                          : toJson(kv.key, depth + 1).dump();
        m[key] = toJson(kv.val, depth + 1);
      }
      return m;
    }
  }
  return nullptr;
}

// A string as it is; any other value as its JSON text (invalid UTF-8 replaced).
std::string textOf(const msgpack::object& o) {
  // Returned directly because dump would wrap the string in quotes and escape it.
  if (o.type == msgpack::type::STR) return o.as<std::string>();
  return toJson(o).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* reachabilityName() {
  switch (engine::Application::internetReachability()) {
    case engine::NetworkReachability::NotReachable: return "NotReachable";
    case engine::NetworkReachability::ViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
    case engine::NetworkReachability::ViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
  }
  // Reached when the value matches none of the cases above.
  return "NotReachable";
}

// Reads the keys the launcher knows; false with `why` for a key of another type.
bool readPayload(const msgpack::object& map, StatusPayload& out, std::string& why) {
  // Pairs are read in the order they arrive, so a repeated key overwrites its earlier value. On a
  // bad key the slots before it are already filled, so the caller must not use `out` after false.
  for (uint32_t i = 0; i < map.via.map.size; ++i) {
    const msgpack::object_kv& kv = map.via.map.ptr[i];
    // Keys that are not strings, like unknown names further down, don't fail the reply; they still
    // show up in the logged text.
    if (kv.key.type != msgpack::type::STR) continue;
    const std::string key = kv.key.as<std::string>();
    const msgpack::object& v = kv.val;
    // A key that is present must have the right type: nil under "ver" rejects the reply and is not
    // taken as absent.
    auto str = [&](std::optional<std::string>& slot) {
      if (v.type != msgpack::type::STR) {
        why = "\"" + key + "\" is not a string";
        return false;
      }
      slot = v.as<std::string>();
      return true;
    };
    auto integer = [&](std::optional<int64_t>& slot, int64_t lo, int64_t hi) {
      int64_t n = 0;
      // msgpack marks integers by sign, not by declared width, so both kinds have to be accepted.
      if (v.type == msgpack::type::POSITIVE_INTEGER) {
        // Casting a larger unsigned value would turn it negative. It is capped at the int64
        // maximum instead, which the range check then accepts for "res_ver" and refuses for the
        // 32-bit keys.
        if (v.via.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) n = std::numeric_limits<int64_t>::max();
        else n = static_cast<int64_t>(v.via.u64);
      } else if (v.type == msgpack::type::NEGATIVE_INTEGER) {
        n = v.via.i64;
      } else {
        why = "\"" + key + "\" is not an integer";
        return false;
      }
      // With 32-bit limits, 3000000000 exceeds 2147483647 and rejects the whole reply.
      if (n < lo || n > hi) {
        why = "\"" + key + "\" is out of range";
        return false;
      }
      slot = n;
      return true;
    };
    // "abkey" and "open_gameload" are later cast to 32-bit or int, so checking the range here
    // keeps those casts from changing the value.
    constexpr int64_t i32min = std::numeric_limits<int32_t>::min(), i32max = std::numeric_limits<int32_t>::max();
    bool ok = true;
    if (key == "error") ok = str(out.error);
    else if (key == "r_ver") ok = str(out.r_ver);
    else if (key == "content") ok = str(out.content);
    else if (key == "loading") out.loading = textOf(v);
    else if (key == "cdn_status") ok = integer(out.cdn_status, i32min, i32max);
    else if (key == "abkey") ok = integer(out.abkey, i32min, i32max);
    else if (key == "trial_ver") ok = str(out.trial_ver);
    else if (key == "ver") ok = str(out.ver);
    else if (key == "res_ver") ok = integer(out.res_ver, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    else if (key == "open_gameload") ok = integer(out.open_gameload, i32min, i32max);
    else if (key == "cdn_dir") ok = str(out.cdn_dir);
    else if (key == "cdn_domain") {
      if (v.type != msgpack::type::ARRAY) {
        why = "\"cdn_domain\" is not an array";
        return false;
      }
      // An empty array is valid and gives a present but empty list, which later replaces
      // AppConst::cdns.
      std::vector<std::string> hosts;
      for (uint32_t j = 0; j < v.via.array.size; ++j) {
        if (v.via.array.ptr[j].type != msgpack::type::STR) {
          why = "\"cdn_domain\" holds a value that is not a string";
          return false;
        }
        hosts.push_back(v.via.array.ptr[j].as<std::string>());
      }
      out.cdn_domain = std::move(hosts);
    }
    if (!ok) return false;
  }
  out.text = textOf(map);
  return true;
}

}  // namespace

bool Main::OnStatusReply(const std::string& url, const std::string& error, const std::vector<uint8_t>& body) {
  if (!error.empty()) {
    HostLog::LogError("LoadServerVersion_url=" + url + "," + error + ",网络：" + reachabilityName());
    return false;
  }
  const std::string bodyText(body.begin(), body.end());
  StatusPayload payload;
  // unpack throws on truncated or malformed bytes, including an empty body; the catch below turns
  // that into a failed attempt.
  try {
    // The handle owns the memory that root and d point into, so both stay inside this block. The
    // payload holds copies and can be used after it.
    msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(body.data()), body.size());
    const msgpack::object& root = handle.get();
    const msgpack::object* d = nullptr;
    if (root.type == msgpack::type::MAP)
      for (uint32_t i = 0; i < root.via.map.size; ++i) {
        const auto& kv = root.via.map.ptr[i];
        if (kv.key.type == msgpack::type::STR && kv.key.as<std::string>() == "d") d = &kv.val;
      }
    if (!d || d->type != msgpack::type::MAP) {
      HostLog::LogError("loadServer failed. info:" + bodyText);
      return false;
    }
    std::string why;
    if (!readPayload(*d, payload, why)) {
      HostLog::LogError("loadServer failed. " + why + ". info:" + bodyText);
      return false;
    }
  } catch (const std::exception& e) {
    HostLog::LogError("loadServer failed. info:" + bodyText + " (" + e.what() + ")");
    return false;
  }

  // From here on the reply counts as received and every path returns true.
  getServerStateSuccess = true;
  HostLog::ForceLog("LoadServerVer:" + payload.text);

  // A server error takes precedence: no other value of the reply is applied and LoadVerSuccess is
  // not called.
  if (payload.error) {
    Port<ILoadingScreen>::get().ClientDisable(*payload.error);
    return true;
  }
  if (payload.r_ver) serverVersion = *payload.r_ver;
  if (payload.content) {
    AppConst::notices = *payload.content;
    // The notice is blanked after being stored, so the "game.notice" setting wins over the reply.
    if (AppConst::GetMetaValueInt("game.notice") == 1) AppConst::notices = "";
  }
  if (payload.loading) {
    loadingLang = *payload.loading;
    if (!loadingLang.empty()) ClientSettings::WriteLangSetttings2(loadingLang);
  }
  // The maintenance text comes from this same reply's table.
  if (payload.cdn_status && *payload.cdn_status == 1) {
    // Leaves before the bundle key, versions and CDN settings are touched, though serverVersion,
    // the notices and the texts above have already been updated.
    Port<ILoadingScreen>::get().ClientDisable(ClientSettings::getMessageByLang("Server_Maintain", ""));
    return true;
  }
  if (payload.abkey) launch::SetBundleKey(static_cast<int32_t>(*payload.abkey));
  // Has to follow the "r_ver" step, since it replaces whatever version the reply gave.
  if (AppConst::Is147()) serverVersion = launch::RandomUnitText();
  if (payload.trial_ver) AppConst::betaVer = *payload.trial_ver;
  if (payload.ver) AppConst::appVer = *payload.ver;
  if (payload.res_ver) AppConst::resVer = std::to_string(*payload.res_ver);
  // A non-zero built-in key overrides the one from the reply; zero leaves the reply's key in
  // place.
  if (AppConst::IsIOSBeta())
    if (int key = AppConst::GetMetaValueInt("abkey"); key != 0) launch::SetBundleKey(key);
  if (payload.cdn_domain) AppConst::cdns = *payload.cdn_domain;
  if (payload.open_gameload) {
    // The server's value is skipped just when socketType is 5 or more on a beta. The next line can
    // still force 1, but not if the reply lacks the key.
    if (AppConst::socketType < 5 || !AppConst::IsBeta()) AppConst::open_gameload = static_cast<int>(*payload.open_gameload);
    if (AppConst::isTs() && engine::Application::platform() == engine::Platform::IOS) AppConst::open_gameload = 1;
  }
  if (payload.cdn_dir && AppConst::SetCdn()) AppConst::SetWebUrl(*payload.cdn_dir);
  // Runs after the "loading" texts were handed to ClientSettings above.
  if (StartLoading::Instance) StartLoading::Instance->InitLang();
  HostLog::ForceLog("betaVer:" + AppConst::betaVer.value_or("") + "___appVer:" + AppConst::appVer.value_or("") +
                 "___open_gameload:" + std::to_string(AppConst::open_gameload));
  if (AppConst::IsIOSBeta()) {
    const Deployment& d = Deployment::current();
    // Replaces the gateway address before LoadVerSuccess runs. This branch does not show the
    // slider.
    AppConst::HttpAddress = "http://" + (AppConst::isTs() ? d.iosBetaGatewayPartner : d.iosBetaGateway);
    HostLog::Log("httpaddress to -> " + AppConst::HttpAddress);
  } else if (StartLoading::Instance) {
    StartLoading::Instance->ShowSlider();
  }
  LoadVerSuccess();
  return true;
}
