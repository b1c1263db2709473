// The game's language codes for the engine's system languages (the
// enumeration and the device setting live in engine/SystemLanguage.h; the
// host names them without the namespace).
#pragma once

#include <string>

#include "engine/SystemLanguage.h"

using engine::DeviceInfo;
using engine::SystemLanguage;
using engine::systemLanguageFromLocale;
using engine::systemLanguageFromName;
using engine::systemLanguageName;

// The game's language code for a system language ("en" for the unmapped ones).
std::string langCodeOf(SystemLanguage language);
