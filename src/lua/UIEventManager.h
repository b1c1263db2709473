// The UI event bridge: engine UI controls to script listeners.
#pragma once

#include "framework/Base.h"

class UIEventManager : public Manager {};
