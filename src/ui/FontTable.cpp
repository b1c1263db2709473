// The font table's storage.
#include "ui/FontTable.h"

#include "engine/StateReset.h"

FontTable::Fonts FontTable::fonts;

const engine::StateReset fontsReset([] { FontTable::fonts.clear(); });
