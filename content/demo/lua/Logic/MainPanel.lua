-- The main panel of the demo: opened from its bundle by the panel manager,
-- it grows in with a tween, then its start button is pressed through the UI
-- event bridge (the click plays the button sound), and the start button
-- logs in to the game server.
MainPanel = {}

local START_SOUND = "common/u_000_001-1"

function MainPanel.Open(done)
  MainPanel.done = done
  -- The click sound's bundle must be there before a click plays it.
  LuaHelper.GetResManager():LoadPrefab("music_common", "", function()
    LuaHelper.GetPanelManager():CreatePanel("MainUI_Asset", "Main", MainPanel.OnOpened)
  end)
end

function MainPanel.OnOpened(panel)
  print("MainPanel: panel opened " .. panel.name)
  MainPanel.panel = panel
  -- The game is on screen: the start-up's loading screen goes.
  LuaHelper.GetGameManager():LoadDispose()
  local button = panel.transform:Find("BtnStart").gameObject
  -- Opening a panel clears its template texts: the scripts fill them in.
  local function label(path, text)
    panel.transform:Find(path).gameObject:GetComponent("Text").text = text
  end
  label("Title", "Velmor")
  label("Tagline", "The demo game, booted headless")
  label("Card/Server", "Server: <color=#f3c13a>" .. AppConst.SocketAddress .. "</color>")
  label("BtnStart/Label", "Start")
  LuaHelper.GetUIEventManager():AddClick(button, MainPanel.OnStart)

  panel.transform.localScale = Vector3.New(0.5, 0.5, 1)
  -- 27: out-back, growing past full size and settling.
  TweenManager.DoScale(panel.transform, Vector3.New(1, 1, 1), 0.3, 27, nil, nil, function(target)
    local scale = target.localScale
    print(string.format("MainPanel: tween done, scale %.2f", scale.x))
    -- The next frame (the tween's picture shows the panel alone): the bag,
    -- then the guide over the start button, which the player presses.
    coroutine.start(function()
      coroutine.step()
      Bag.Show(panel, function()
        Guide.Show(panel, button, function()
          -- Headless, nobody presses the button: press it as a player would.
          button:GetComponent("UIButton"):Click()
        end)
      end)
    end)
  end)
end

function MainPanel.OnStart(button)
  Guide.Hide()
  print("MainPanel: start clicked " .. button.name)
  local sound = LuaHelper.GetSoundManager()
  sound:PlayEffectSound(START_SOUND, "common", 1)
  local source = sound.sound_audio
  if not IsNil(source) and source.isPlaying then
    print("MainPanel: sound playing " .. source.clip.name)
  else
    Util.LogWarning("MainPanel: the start sound did not play")
  end
  if MainPanel.done then MainPanel.done() end
end

-- Called by the panel's Lua behaviour when the panel goes away.
function MainPanel.OnDestroy()
  MainPanel.panel = nil
end
