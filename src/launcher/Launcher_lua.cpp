// The launcher classes scripts see: ClientSettings, the static holder of the
// settings documents and text tables. Its operations and key names are
// plain statics; the four documents read as Lua tables (a fresh copy per
// read, nil while a document was never written).
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/ClientSettings.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// One settings document handed to scripts.
struct JsonTree {
  ClientSettings::Node node;
};

// Deeper documents are refused rather than walked on the C stack.
constexpr int kMaxJsonDepth = 200;

void pushJson(lua_State* L, const nlohmann::json& value, int depth) {
  if (depth > kMaxJsonDepth) throw std::runtime_error("settings document nested too deeply");
  luaL_checkstack(L, 4, "settings document");
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(value.size()));
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_null()) continue;  // a Lua table cannot hold nil
        pushJson(L, *it, depth + 1);
        lua_setfield(L, -2, it.key().c_str());
      }
      return;
    }
    case nlohmann::json::value_t::array: {
      lua_createtable(L, static_cast<int>(value.size()), 0);
      int k = 0;
      bool holes = false;
      for (const auto& item : value) {
        ++k;
        if (item.is_null()) {
          holes = true;
          continue;
        }
        pushJson(L, item, depth + 1);
        lua_rawseti(L, -2, k);
      }
      if (holes) {
        lua_pushnumber(L, k);
        lua_setfield(L, -2, "n");
      }
      return;
    }
    case nlohmann::json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case nlohmann::json::value_t::boolean: lua_pushboolean(L, value.get<bool>()); return;
    case nlohmann::json::value_t::number_integer: lua_pushnumber(L, static_cast<lua_Number>(value.get<int64_t>())); return;
    case nlohmann::json::value_t::number_unsigned:
      lua_pushnumber(L, static_cast<lua_Number>(value.get<uint64_t>()));
      return;
    case nlohmann::json::value_t::number_float: lua_pushnumber(L, value.get<double>()); return;
    default: lua_pushnil(L); return;
  }
}

JsonTree tree(const ClientSettings::Node& node) { return {node}; }

}  // namespace

template <>
struct Type<JsonTree> {
  static int push(lua_State* L, const JsonTree& t) {
    const int top = lua_gettop(L);
    try {
      if (t.node) pushJson(L, *t.node, 0);
      else lua_pushnil(L);
    } catch (const std::exception&) {
      lua_settop(L, top);
      throw;  // Guarded turns it into a Lua error
    }
    return 1;
  }
};

void RegisterLauncherClasses(State& state) {
  using C = ClientSettings;
  Class<C>(state, "ClientSettings")
      // preference key names and the flag for scripts
      .field("BundleVersion", &C::BundleVersion)
      .field("UpdateMode", &C::UpdateMode)
      .field("ResVersion", &C::ResVersion)
      .field("LuaBundleMode", &C::LuaBundleMode)
      .field("AUTH_TOKEN", &C::AUTH_TOKEN)
      .field("NeedUpdate", &C::NeedUpdate)
      // the documents, read-only: scripts fill them from text
      .property("settings", [] { return tree(C::settings); })
      .property("local_settings", [] { return tree(C::local_settings); })
      .property("langObj", [] { return tree(C::langObj); })
      .property("langObj2", [] { return tree(C::langObj2); })
      .method("WriteSettings", &C::WriteSettings)
      .method("GetKey", &C::GetKey)
      .method("WriteLocalSettings", &C::WriteLocalSettings)
      .method("GetSocketType", &C::GetSocketType)
      .method("GetValue", &C::GetValue)
      .method("WriteLangSetttings", &C::WriteLangSetttings)
      .method("WriteLangSetttings2", &C::WriteLangSetttings2)
      .method("getMessageByLang", &C::getMessageByLang);
}

}  // namespace lua
