// A PLACEHOLDER without behaviour: the start-up command registers the real
// list of managers in its real order, this one included, until it is
// written.
#pragma once

#include "core/Manager.h"

class TranslateManager : public Manager {};
