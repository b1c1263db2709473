// Script functions made from plain functions.
#include "assets/LuaFunction.h"

namespace {

// Adapts a plain function to the script interface: a call without arguments passes nullopt, a
// single object is wrapped in an array. Release empties the function, so the checks before each
// call skip it.
class PlainLuaFunction final : public LuaFunction {
 public:
  explicit PlainLuaFunction(Plain f) : f_(std::move(f)) {}
  void Call() override {
    if (f_) f_(std::nullopt);
  }
  void Call(const ObjectArray& objects) override {
    if (f_) f_(objects);
  }
  void Call(engine::Object* object) override {
    if (f_) f_(ObjectArray{object});
  }
  void Release() override { f_ = nullptr; }

 private:
  Plain f_;
};

}  // namespace

std::shared_ptr<LuaFunction> LuaFunction::From(Plain function) {
  return std::make_shared<PlainLuaFunction>(std::move(function));
}
