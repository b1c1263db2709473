// The application-wide font table: language code -> {"Bold", "Regular"} ->
// font (an asset name, as labels hold fonts). The game manager fills it when
// it loads the font set; Util.RefreshTextFont reads it. Script-bound
// behaviours expose the same table as their static `fonts`.
#pragma once

#include <map>
#include <string>

struct FontTable {
  using Fonts = std::map<std::string, std::map<std::string, std::string>>;
  static Fonts fonts;
};
