-- The platform services of a store build, once the game is on screen: the
-- game-services sign-in, and one rewarded video fetched, shown when it is
-- loaded and paid through QuilloAdsManager.luaFun. Off Android nothing
-- answers, and the game goes on without them.
local cjson = require "cjson"

Platform = {rewards = 0}

function Platform.Start()
  SDKManager.QuorraInit(function()
    SDKManager.SignInQuorra(Platform.OnSignIn)
  end)
  QuilloAdsManager.luaFun = Platform.OnReward
  QuilloAdsManager.Init()
  if not QuilloAdsManager.isInited then return end
  QuilloAdsManager.Fetch()
  coroutine.start(function()
    -- A loaded ad is shown at once; the load is given ten seconds.
    for _ = 1, 20 do
      if QuilloAdsManager.IsAvailable() then
        print("Platform: showing a rewarded video")
        QuilloAdsManager.Show()
        return
      end
      coroutine.wait(0.5)
    end
    Util.LogWarning("Platform: no rewarded video loaded")
  end)
end

-- The Java side's reply: a JSON text with the status and the account.
function Platform.OnSignIn(code, reply)
  local ok, result = pcall(cjson.decode, reply)
  if ok and type(result) == "table" and result.status == "success" then
    print("Platform: signed in as " .. tostring(result.account))
  else
    Util.LogWarning("Platform: sign-in ended without an account: " .. tostring(reply))
  end
end

function Platform.OnReward()
  Platform.rewards = Platform.rewards + 1
  print("Platform: rewarded video paid " .. Platform.rewards)
end
