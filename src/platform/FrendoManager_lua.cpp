// The social sign-in's state and operations as scripts see them: the
// static FrendoManager, whose operations reach no social network here.
// Callbacks handed to the sharing operations are dropped.
#include <string>

#include "lua/bind/Class.h"
#include "platform/FrendoManager.h"

namespace lua {

void RegisterFrendo(State& state) {
  using F = FrendoManager;
  using S = const std::string&;
  Class<F>(state, "FrendoManager")
      .method("GetLoginResult", &F::GetLoginResult)
      .method("CallFrendoPlayerData", &F::CallFrendoPlayerData)
      .method("ShareLink", [](S contentURL, S contentTitle, S contentDescription, S photoURL, LuaRef) {
        F::ShareLink(contentURL, contentTitle, contentDescription, photoURL, {});
      })
      .method("FeedShare", [](S toId, S link, S linkName, S linkCaption, S linkDescription, S picture, S mediaSource,
                              LuaRef) { F::FeedShare(toId, link, linkName, linkCaption, linkDescription, picture, mediaSource, {}); })
      .method("GetAppLink", [](LuaRef) { F::GetAppLink({}); })
      .method("IsLoggedIn", &F::IsLoggedIn)
      .field("PlayerData", &F::PlayerData)
      .field("loginResult", &F::loginResult);
}

}  // namespace lua
