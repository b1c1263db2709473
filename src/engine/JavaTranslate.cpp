// googleTranslate of the Java stand-in's activity.
#include "engine/JavaTranslate.h"

#include "engine/HostMessages.h"
#include "engine/JavaConfig.h"

namespace java::android {

std::string standInTranslation(const std::string& text, const std::string& target) {
  return "[" + target + "] " + text;
}

void installTranslate(const Ref& activity) {
  activity->setMethod("googleTranslate", [](const Args& args) -> Value {
    expectArgs(args, 4, "googleTranslate");
    const std::string text = as<std::string>(args[0]);
    const std::string source = as<std::string>(args[1]);
    const std::string target = as<std::string>(args[2]);
    // The id is only passed along: it comes back after "||" in TransBack and after "#" in the
    // returned status.
    const std::string id = as<std::string>(args[3]);
    // As the app does it: the answer arrives later, as messages to the host.
    if (auto call = JavaConfig::find("googleTranslate.call")) SendToObject(kTranslateObject, "TransCall", describe(*call));
    // A missing key counts as true, so TransBack goes out unless the configuration holds false.
    auto back = JavaConfig::find("googleTranslate.back");
    if (!back || as<bool>(*back)) {
      auto fixed = JavaConfig::find("googleTranslate.text");
      // A configured text replaces the whole translation, whatever the input. Otherwise "hello"
      // for "fr" with id 7 goes out as "[fr] hello||7".
      const std::string translated = fixed ? describe(*fixed) : standInTranslation(text, target);
      SendToObject(kTranslateObject, "TransBack", translated + "||" + id);
    }
    // Reached whether or not TransBack was sent; the default reads like "googleTranslate en->fr
    // #7".
    if (auto answer = JavaConfig::find("activity.googleTranslate")) return as<std::string>(*answer);
    return "googleTranslate " + source + "->" + target + " #" + id;
  });
}

}  // namespace java::android
