// The tween bridge: one-call animations for scripts, on the engine tween scheduler.
#pragma once

#include "framework/Base.h"

class TweenManager : public Manager {};
