// The script functions the asset managers call back. The Lua host wraps its
// function references in a LuaFunction (Release drops the reference); host
// code and tests make one from plain functions with LuaFunction::From.
// A null LuaFunc is a nil reference: every operation skips it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Ports.h"

namespace engine {
class Object;
}

class LuaFunction {
 public:
  virtual ~LuaFunction() = default;
  // f()
  virtual void Call() = 0;
  // f(objects): the array as the one argument (empty slots are nil)
  virtual void Call(const ObjectArray& objects) = 0;
  // f(object): one object, nil when null
  virtual void Call(engine::Object* object) = 0;
  // Drops the reference; calls after it do nothing.
  virtual void Release() {}

  // nullopt: called without arguments.
  using Plain = std::function<void(std::optional<ObjectArray>)>;
  // f(object) arrives as an array of one.
  static std::shared_ptr<LuaFunction> From(Plain function);
};

using LuaFunc = std::shared_ptr<LuaFunction>;

// Calls then releases; nothing for a nil reference.
inline void CallAndRelease(const LuaFunc& f) {
  if (!f) return;
  f->Call();
  f->Release();
}
inline void CallAndRelease(const LuaFunc& f, const ObjectArray& objects) {
  if (!f) return;
  f->Call(objects);
  f->Release();
}
