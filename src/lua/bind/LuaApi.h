// The Lua C API (LuaJIT 2.1). Targets that link velmor_host without the
// LuaJIT include path (the test binaries) find it under its Debian folder.
#pragma once

#if __has_include(<lua.hpp>)
#include <lua.hpp>
#else
#include <luajit-2.1/lua.hpp>
#endif
