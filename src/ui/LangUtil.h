// LangUtil: The language code of the device, the language objects of a subtree, font
// refreshes and Arabic shaping of labels. Scripts see them on `Util`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class GameObject;
class Text;
}  // namespace engine

class LangUtil {
 public:
  // The game's language code for the device's system language ("en" when unmapped).
  static std::string GetLocalLang();
  // The objects of the active subtree that carry a LanguageSetting, in
  // subtree order; nullopt (nil) when the object is null or there are none.
  static std::optional<std::vector<engine::GameObject*>> GetLangGameObjects(engine::GameObject* object);
  // Clears every label of the subtree (inactive ones too) and gives it the
  // current language's "Bold" font when its font name contains "Bold", else
  // its "Regular" one. Throws std::out_of_range (before changing anything)
  // when the font table lacks the language or a key and there is a label.
  static void RefreshTextFont(engine::GameObject* object);
  static void RefreshTextFont2(engine::Text* label);  // does nothing
  static std::string GetArabicText(std::string_view text);
  // Shaped text with its rich-text tags kept around their words.
  static std::string GetRichArabicText(std::string_view text);
  // Binds the label to a self-updating ArabicLabel showing `text` shaped.
  static void SetArabicText(engine::Text* label, std::string_view text);
};
