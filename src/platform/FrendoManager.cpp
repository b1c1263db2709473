// The social SDK's handlers.
#include "platform/FrendoManager.h"

#include <utility>

#include "core/HostLog.h"

void FrendoManager::OnInitComplete() {
  HostLog::LogOnScreen("Success - OnInitComplete");
  if (!initBack) return;
  // Cleared first: the callback may set a new one.
  Callback callback = std::move(initBack);
  initBack = nullptr;
  callback();
}

void FrendoManager::OnGameVisibility(bool) { HostLog::LogOnScreen("Success - Check log for details"); }
