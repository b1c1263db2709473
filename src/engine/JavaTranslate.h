// The activity's machine translation in the Java stand-in: googleTranslate
// (source text, source language, target language, request id) answers at
// once with a status text and, a frame later, sends the translated text to
// the host's "TranslateManager" object as TransBack(text + "||" + id).
// Its answers come from the "java." keys of the meta-data (JavaConfig.h).
#pragma once

#include "engine/JavaBridge.h"

namespace java::android {

inline constexpr const char* kTranslateObject = "TranslateManager";

// What the stand-in makes of a text it has no configured answer for: the
// text tagged with the target language, "[fr] hello".
std::string standInTranslation(const std::string& text, const std::string& target);

// Adds googleTranslate to the activity.
void installTranslate(const Ref& activity);

}  // namespace java::android
