// The language, font and Arabic-text members of the script global `Util`.
#include "engine/UIComponents.h"
#include "lua/bind/Class.h"
#include "ui/LangUtil.h"

namespace lua {

void RegisterUtilLang(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      .method("GetLocalLang", &LangUtil::GetLocalLang)
      .method("GetLangGameObjects", &LangUtil::GetLangGameObjects)
      .method("RefreshTextFont", &LangUtil::RefreshTextFont)
      .method("RefreshTextFont2", &LangUtil::RefreshTextFont2)
      .method("GetArabicText", &LangUtil::GetArabicText)
      .method("GetRichArabicText", &LangUtil::GetRichArabicText)
      .method("SetArabicText", &LangUtil::SetArabicText);
}

}  // namespace lua
