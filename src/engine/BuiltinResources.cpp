// The built-in templates, made on first use.
#include "engine/BuiltinResources.h"

#include "engine/GameObject.h"
#include "engine/Reporter.h"

namespace engine {

const GameObject* BuiltinResources::Load(const std::string& name) {
  if (name != "Reporter") return nullptr;
  // An engine reset destroys templates with everything else: made again then.
  static Handle<GameObject> reporter;
  if (!reporter) reporter = Handle<GameObject>(Reporter::CreateTemplate());
  return reporter.get();
}

}  // namespace engine
