// LuaBehaviour as scripts see it. `LuaBehaviour.fonts` reads the application
// font table as nested tables ({en = {Bold = ..., Regular = ...}}); assigning
// a table of that form replaces it.
#include <map>
#include <string>

#include "engine/EventTrigger.h"
#include "engine/GameObject.h"
#include "engine/UIComponents.h"
#include "lua/LuaBehaviour.h"
#include "lua/bind/Class.h"
#include "lua/ListenerBindings.h"

namespace lua {

namespace {

// Wraps the font map in a type of its own so that the binding layer can convert it to and from
// nested Lua tables. Writing checks the outer table, then the inner table of each language, and
// replaces the application's fonts once the whole value has been read. Reading builds a new table,
// so a script that edits the result changes its own copy until it assigns the table back.
struct FontsTable {
  FontTable::Fonts fonts;
};

// Reads a table of string keys and values; other entries are an error.
std::map<std::string, std::string> readStrings(lua_State* L, int index, const std::string& where) {
  // The index must be absolute, because the key and value pushed during the walk would shift a
  // relative one.
  std::map<std::string, std::string> out;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // Types are checked before lua_tostring, which converts a number in place. Doing that to a key
    // would confuse lua_next.
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
      // Drops the key and the value, so the stack is as it was before the error leaves.
      lua_pop(L, 2);
      throw ArgError(index, "fonts" + where + ": expected string keys and font names");
    }
    out[lua_tostring(L, -2)] = lua_tostring(L, -1);
    // Removes the value and leaves the key, from which lua_next continues.
    lua_pop(L, 1);
  }
  return out;
}

}  // namespace

template <>
struct Type<FontsTable> {
  static constexpr bool optional = false;
  static FontsTable check(lua_State* L, int i) {
    if (!lua_istable(L, i)) TypeError(L, i, "table (language -> fonts)");
    FontsTable out;
    lua_pushnil(L);
    while (lua_next(L, i) != 0) {
      if (lua_type(L, -2) != LUA_TSTRING || !lua_istable(L, -1)) {
        lua_pop(L, 2);
        throw ArgError(i, "fonts: expected language codes with tables of fonts");
      }
      const std::string lang = lua_tostring(L, -2);
      // The inner table is on top of the stack, and lua_gettop gives its absolute position, as
      // readStrings needs.
      out.fonts[lang] = readStrings(L, lua_gettop(L), "." + lang);
      lua_pop(L, 1);
    }
    return out;
  }
  static int score(lua_State* L, int i) { return lua_istable(L, i) ? 1 : -1; }
  static int push(lua_State* L, const FontsTable& t) {
    lua_createtable(L, 0, static_cast<int>(t.fonts.size()));
    for (const auto& [lang, fonts] : t.fonts) {
      lua_createtable(L, 0, static_cast<int>(fonts.size()));
      for (const auto& [key, font] : fonts) {
        lua_pushlstring(L, font.data(), font.size());
        // Pops the font name it stores, so the inner table is on top again for the next key.
        lua_setfield(L, -2, key.c_str());
      }
      lua_setfield(L, -2, lang.c_str());
    }
    return 1;
  }
};

void RegisterLuaBehaviour(State& state) {
  using engine::Component;
  using engine::EventTrigger;
  using engine::EventTriggerType;
  using engine::GameObject;
  using B = LuaBehaviour;

  Class<B> behaviour(state, "LuaBehaviour");
  behaviour.base<Component>();
  BindListenerMembers(behaviour);
  behaviour.method("Destroy", &B::Destroy)
      .method("OnClick", &B::OnClick)
      .method("OnClickEvent", &B::OnClickEvent)
      .method("BindLangText", &B::BindLangText)
      .field("param1", &B::param1)
      .field("param2", &B::param2)
      .field("param3", &B::param3)
      .field("param4", &B::param4)
      .property("fonts", [] { return FontsTable{B::fonts}; },
                [](FontsTable table) { B::fonts = std::move(table.fonts); });
}

}  // namespace lua
