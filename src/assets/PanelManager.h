// The panel manager: opens and closes the UI panels scripts ask for.
#pragma once

#include "framework/Base.h"

class PanelManager : public Manager {};
