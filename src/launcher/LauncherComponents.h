// Scene-file registration of the launcher's components ("Main", "HttpView",
// "SplashScreen", "Index", "StartIOS", "ErrorLog", "FrameRateCounter") and
// of the interactive UI controls the first scene uses. Call once before the
// first scene loads.
#pragma once

void registerLauncherComponents();
