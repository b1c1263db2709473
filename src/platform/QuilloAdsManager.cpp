// The advertising facade.
#include "platform/QuilloAdsManager.h"

#include <utility>

#include "core/AppConst.h"
#include "core/Facade.h"
#include "core/HostLog.h"
#include "core/NotiConst.h"
#include "core/Ports.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/StateReset.h"
#include "platform/AdtideManager.h"

namespace {
// Forwards ad requests to one component on the game manager's object and turns incoming ad events
// into at most one script reward per shown ad. Init has to succeed first; until then Show and
// Fetch do nothing and IsAvailable is false. OnAdShown arms rewardOwed_, and Callback disarms it
// on the first reward event or on close.
const char* boolText(bool b) { return b ? "True" : "False"; }
}  // namespace

void QuilloAdsManager::Init() {
  if (!engine::Application::isMobile() || AppConst::isTs() || isInited) return;
  isAdtide = true;
  HostLog::LogWarning(std::string("isAdtide:") + boolText(isAdtide));
  auto* gameManager = AppFacade::Instance().GetManager<engine::Component>(ManagerName::Game);
  if (!gameManager) {
    HostLog::LogError("QuilloAdsManager.Init: no game manager to carry the ads");
    return;
  }
  engine::GameObject& object = gameManager->gameObject();
  // Scripts may clear isInited: the object still carries one component at most.
  AdtideManager* manager = object.GetComponent<AdtideManager>();
  if (!manager) manager = object.AddComponent<AdtideManager>();
  if (!manager) return;
  adtideManager = manager;
  manager->Init();
  // Set last, so an Init that found no game manager or got no component can be called again.
  isInited = true;
}

void QuilloAdsManager::Show() {
  if (isInited && adtideManager) adtideManager->Show();
}

void QuilloAdsManager::Fetch() {
  if (isInited && adtideManager) adtideManager->Fetch();
}

bool QuilloAdsManager::IsAvailable() { return isInited && adtideManager && adtideManager->IsAvailable(); }

void QuilloAdsManager::SetDebug(bool b) {
  HostLog::Log(std::string("SetDebug:") + boolText(b));
  isDebug = b;
}

void QuilloAdsManager::Callback(const std::string& network, const std::string& callback) {
  const std::string text = network + "...." + callback;
  if (isDebug) Port<IErrorLog>::get().Log({text});
  const bool reward = (network == kSocialAdNetwork && callback == kImpressionEvent) ||
                      (network == kVideoAdNetwork && callback == kRewardedCompleteEvent);
  // One reward per shown ad, whoever listens.
  const bool owed = reward && std::exchange(rewardOwed_, false);
  if (callback == kClosedEvent) rewardOwed_ = false;
  if (!luaFun) return;
  if (isDebug) HostLog::LogOnScreen(text);
  if (reward && !owed) {
    HostLog::LogWarning("no reward owed for " + text);
    return;
  }
  if (reward) luaFun.call();
}

void QuilloAdsManager::ThrowAnError() { HostLog::LogError("This error is generated from gm,ignore it."); }

// Drops the handle but does not remove the component from its object. With luaFun empty, later
// events stop before the reward call.
void QuilloAdsManager::reset() {
  isAdtide = false;
  adtideManager = nullptr;
  luaFun = {};
  isInited = false;
  isDebug = false;
  rewardOwed_ = false;
}

const engine::StateReset quilloReset(&QuilloAdsManager::reset);
