// The value types as scripts see them: Vector2, Vector3, Vector4,
// Quaternion, Color, Rect and Bounds are plain Lua tables (fields x/y/z/w,
// r/g/b/a, x/y/width/height, center/extents) sharing one metatable per type,
// which is also the type's global table: `getmetatable(v) == Vector3`.
// Arithmetic and the engine's functions run in Lua, so building or adding
// vectors never calls the host; the conversions in Stack.h read any table
// with those fields (`{x = 1, y = 2}` included) and hand out tables with
// these metatables. Every state gets them when it is made.
#pragma once

#include "lua/bind/LuaApi.h"

namespace lua {

inline constexpr int kValueTypeCount = 7;
extern const char* const kValueTypeNames[kValueTypeCount];

// Makes the metatables (registry and globals, by name) and runs the chunk
// that fills them. False when the chunk failed (logged).
bool OpenValueTypes(lua_State* L);

}  // namespace lua
