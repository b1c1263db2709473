// PLACEHOLDERS without behaviour: the start-up command registers the real
// list of managers in its real order, these two included, until each is
// written.
#pragma once

#include "core/Manager.h"

class EffectManager : public Manager {};
class TranslateManager : public Manager {};
