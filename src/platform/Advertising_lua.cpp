// Advertising as scripts see it: the static facade QuilloAdsManager (with the
// reward callback luaFun as a field) and the inert agent AgentManager.
#include "lua/bind/Class.h"
#include "platform/AgentManager.h"
#include "platform/QuilloAdsManager.h"

namespace lua {

void RegisterAdvertising(State& state) {
  using Q = QuilloAdsManager;
  Class<Q>(state, "QuilloAdsManager")
      .method("ThrowAnError", &Q::ThrowAnError)
      .method("SetDebug", &Q::SetDebug)
      .method("Init", &Q::Init)
      .method("Show", &Q::Show)
      .method("Fetch", &Q::Fetch)
      .method("IsAvailable", &Q::IsAvailable)
      .method("Callback", &Q::Callback)
      .field("luaFun", &Q::luaFun)
      .field("isInited", &Q::isInited);

  using A = AgentManager;
  Class<A>(state, "AgentManager")
      .method("Init", &A::Init)
      .method("Show", &A::Show)
      .method("Pause", &A::Pause)
      .method("isRewardedVideoAvailable", &A::isRewardedVideoAvailable)
      .field("isInited", &A::isInited);
}

}  // namespace lua
