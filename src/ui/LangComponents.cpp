// Component registration of the localisation views.
#include "ui/LangComponents.h"

#include "engine/ComponentRegistry.h"
#include "ui/ArabicLabel.h"
#include "ui/LanguageSetting.h"
#include "ui/TextSetting.h"

// Ties the names used in scene and template files to the members of three label components, so a
// loaded file can fill them in. A member not listed here cannot be set from such a file through
// this registration, so a new serialised field needs its own entry.
void registerLangComponents(engine::ComponentRegistry& registry) {
  using T = Colors::ColorType;
  registry.add<LanguageSetting>("LanguageSetting").field("messageId", &LanguageSetting::messageId);
  // The names in the list are the spellings files may use for a colour type. A new ColorType value
  // needs its pair here before a file can name it.
  registry.add<TextSetting>("TextSetting")
      .enumField("m_text_colorType", &TextSetting::m_text_colorType,
                 {{"None", T::None},
                  {"Default", T::Default},
                  {"MainIcon_1", T::MainIcon_1},
                  {"MainIcon_2", T::MainIcon_2},
                  {"ButtonGrey", T::ButtonGrey},
                  {"ButtonGolden", T::ButtonGolden},
                  {"Wheat", T::Wheat},
                  {"LightGrey", T::LightGrey},
                  {"DarkGrey", T::DarkGrey},
                  {"QualityWhite", T::QualityWhite},
                  {"QualityGreen", T::QualityGreen},
                  {"QualityBlue", T::QualityBlue},
                  {"QualityPurple", T::QualityPurple},
                  {"QualityGolden", T::QualityGolden},
                  {"QualityRed", T::QualityRed}});
  registry.add<ArabicLabel>("ArabicLabel")
      .field("sourceText", &ArabicLabel::sourceText)
      .field("showTashkeel", &ArabicLabel::showTashkeel)
      .field("useHinduNumbers", &ArabicLabel::useHinduNumbers);
}
