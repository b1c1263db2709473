// Registers the localisation components for scene and template files:
// "LanguageSetting" (messageId), "TextSetting" (m_text_colorType, by name or
// number) and "ArabicLabel" (sourceText, showTashkeel, useHinduNumbers).
// Call once at start-up, before the first scene is read.
#pragma once

namespace engine {
class ComponentRegistry;
}

void registerLangComponents(engine::ComponentRegistry& registry);
