// The Java stand-in's configured answers.
#include "engine/JavaConfig.h"

namespace java {

namespace {
// Built on first use, so it is ready even during static initialization. namesClass relies on the
// map's sorted keys.
std::map<std::string, Value>& store() {
  static std::map<std::string, Value> values;
  return values;
}
}  // namespace

void JavaConfig::set(const std::string& key, Value value) { store()[key] = std::move(value); }
void JavaConfig::remove(const std::string& key) { store().erase(key); }
void JavaConfig::clear() { store().clear(); }
std::map<std::string, Value> JavaConfig::values() { return store(); }

// nullopt means the key is missing; a key configured as null gives a Value holding Java null,
// which counts as an answer.
std::optional<Value> JavaConfig::find(const std::string& key) {
  auto it = store().find(key);
  if (it == store().end()) return std::nullopt;
  return it->second;
}

std::string JavaConfig::textOr(const std::string& key, const std::string& fallback) {
  auto v = find(key);
  return v && !v->isNull() ? describe(*v) : fallback;
}

// Unlike textOr, a key present with null does not give the fallback: it matches no number type and
// throws.
double JavaConfig::numberOr(const std::string& key, double fallback) {
  auto v = find(key);
  if (!v) return fallback;
  if (auto* i = std::get_if<int32_t>(&*v)) return *i;
  if (auto* l = std::get_if<int64_t>(&*v)) return static_cast<double>(*l);
  if (auto* f = std::get_if<float>(&*v)) return *f;
  if (auto* d = std::get_if<double>(&*v)) return *d;
  throwCast(*v, "double");
}

// For member m, the static side of a.B looks up "static.a.B.m" and a main activity instance
// "activity.m"; instances of other classes have no configured answers.
std::optional<Value> JavaConfig::answerFor(const std::string& className, bool isClass, const std::string& member) {
  if (isClass) return find("static." + className + "." + member);
  if (className == android::kMainActivityClass) return find("activity." + member);
  return std::nullopt;
}

bool JavaConfig::namesClass(const std::string& className) {
  // The closing dot keeps a.Bc from matching a.B. Keys sharing the prefix are adjacent, so the
  // scan stops at the first that differs.
  const std::string prefix = "static." + className + ".";
  // Member names hold no "."; "static.a.b.C.m" names class a.b.C, not a.b.
  for (auto it = store().lower_bound(prefix); it != store().end() && it->first.starts_with(prefix); ++it) {
    const std::string member = it->first.substr(prefix.size());
    if (!member.empty() && member.find('.') == std::string::npos) return true;
  }
  return false;
}

}  // namespace java
