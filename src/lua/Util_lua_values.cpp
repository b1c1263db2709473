// Util as scripts see it, continued: conversions, time and random values.
// Conversions take any plain value (nil reads as 0).
#include <stdexcept>
#include <string>
#include <variant>

#include "lua/Util.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// Convert-style dispatch over a plain script value.
template <class R>
R convert(const PlainValue& v, R (*fromNumber)(double), R (*fromText)(std::string_view), R (*fromBool)(bool)) {
  if (std::holds_alternative<std::monostate>(v)) return R{};
  if (const bool* b = std::get_if<bool>(&v)) return fromBool(*b);
  if (const int64_t* i = std::get_if<int64_t>(&v)) return fromNumber(static_cast<double>(*i));
  if (const double* d = std::get_if<double>(&v)) return fromNumber(*d);
  return fromText(std::get<std::string>(v));
}

}  // namespace

void RegisterUtilValues(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      // conversions, time and random values
      .method("Int", [](PlainValue v) {
        return convert<int32_t>(v, &Util::Int, &Util::Int, &Util::Int<bool>);
      })
      .method("Long", [](PlainValue v) {
        return convert<int64_t>(v, &Util::Long, &Util::Long, &Util::Long<bool>);
      })
      .method("Float", [](PlainValue v) {
        return convert<float>(v, &Util::Float, &Util::Float, &Util::Float<bool>);
      })
      .method("Random", static_cast<int (*)(int, int)>(&Util::Random),
              static_cast<float (*)(float, float)>(&Util::Random))
      .method("GetTime", &Util::GetTime)
      .method("Uid", [](const std::string& text) { return Util::Uid(text); })
      .method("CreateRandomString", &Util::CreateRandomString);

}

}  // namespace lua
