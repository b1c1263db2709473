-- The guide over the main panel's start button before it is pressed: a
-- mask (Util.SetMaskFilterForObj) darkens the panel but for a hole around
-- the button, a tap beside the hole is caught by the mask, a press on the
-- button goes through to it. The demo taps with its synthetic input; left
-- alone a while, the guide goes and `pressItself` presses the button.
Guide = {}

local WAIT_FOR_PLAYER = 0.5  -- seconds

function Guide.Show(panel, button, pressItself)
  local overlay = Util.AddEmply(panel)
  overlay.name = "Guide"
  local rect = overlay:GetComponent("RectTransform")
  rect.anchorMin = Vector2.New(0, 0)
  rect.anchorMax = Vector2.New(1, 1)
  rect.sizeDelta = Vector2.New(0, 0)
  Util.SetMaskFilterForObj(overlay, button, 10, 10, 1, false)
  Util.AddComponent(overlay, "EventTriggerBehaviour"):AddEventTriggerHandler(EventTriggerType.PointerClick, function()
    print("Guide: a tap beside the hole was caught by the mask")
  end)
  Guide.overlay = overlay
  local at = LuaHelper.GetPanelManager():WorldToScreenPoint(button:GetComponent("RectTransform"))
  print(string.format("Guide: mask over %s, press at %d %d, beside at %d %d", button.name, at.x, at.y, at.x - 200, at.y))
  coroutine.start(function()
    local waited = 0
    while Guide.overlay and waited < WAIT_FOR_PLAYER do
      coroutine.step()
      waited = waited + Time.deltaTime
    end
    if Guide.overlay then
      Util.DisposeGameObject(Guide.overlay)
      Guide.overlay = nil
      pressItself()
    end
  end)
end

-- The button was pressed: the guide goes.
function Guide.Hide()
  if Guide.overlay then
    print("Guide: the press went through the hole")
    Util.DisposeGameObject(Guide.overlay)
    Guide.overlay = nil
  end
end
