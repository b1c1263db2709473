-- The demo's video: once the battle is over, a panel whose template carries
-- a video player, a raw image and the bridge between them plays a short clip
-- from its bundle; the raw image shows each frame as the clip's clock
-- reaches it, and loops.
Video = {}

-- Clip frames to see go by before the stage counts as reached.
local FRAMES_TO_SEE = 5
-- A bound on the wait, in engine frames: a clip that never plays ends it.
local MAX_WAIT_FRAMES = 600

-- `andThen` runs once the clip was seen playing (or did not play).
function Video.Open(andThen)
  Video.andThen = andThen
  -- On the top layer: the battle camera still covers the user-interface root.
  LuaHelper.GetPanelManager():CreatePanel("Video_Asset", "Video", Video.OnOpened, true)
end

function Video.OnOpened(panel)
  print("Video: panel opened " .. panel.name)
  Video.panel = panel
  panel.transform:Find("Title").gameObject:GetComponent("Text").text = "Intro clip"
  local player = panel.transform:Find("Screen").gameObject:GetComponent("VideoPlayer")
  coroutine.start(function()
    for _ = 1, MAX_WAIT_FRAMES do
      if player.frame >= FRAMES_TO_SEE then break end
      coroutine.step()
    end
    if player.frame >= FRAMES_TO_SEE then
      print(string.format("Video: playing frame %d of %d at %.2f s", player.frame, player.frameCount, player.time))
    else
      Util.LogWarning("Video: the clip did not play")
    end
    if Video.andThen then Video.andThen() end
  end)
end

function Video.OnDestroy()
  Video.panel = nil
end
