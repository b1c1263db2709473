-- A bag of two slots on the main panel: the item sits in the first slot and
-- is dragged to the second (DragBehaviour on the item and on the slots).
-- The slot under the finger hears AcceptDrag with the item and takes it;
-- the item hears EndDrag once for every slot it was not dropped on. The demo
-- drags it with its synthetic input; left alone, the bag goes on after a
-- while without a drop.
Bag = {}

local WAIT_FOR_PLAYER = 0.5  -- seconds

local function square(parent, name, size, x, y, color)
  local obj = Util.AddEmply(parent)
  obj.name = name
  local rect = obj:GetComponent("RectTransform")
  rect.sizeDelta = Vector2.New(size, size)
  rect.anchoredPosition = Vector2.New(x, y)
  Util.AddComponent(obj, "Image").color = color
  local drag = Util.AddComponent(obj, "DragBehaviour")
  drag.isOpen = 1
  return obj, drag
end

local function slotTable(name)
  local t = {name = name}
  function t:StartDrag() Bag.dragging = true end
  function t:AcceptDrag(item)
    print("Bag: " .. item.name .. " dropped on " .. self.name)
    item.obj.transform:SetParent(self.obj.transform, false)
    Bag.dropped = true
  end
  function t:EndDrag() print("Bag: " .. self.name .. " not dropped on a slot") end
  return t
end

function Bag.Show(panel, done)
  local a, slotA = square(panel, "SlotA", 90, -420, -120, Color.New(0.2, 0.25, 0.35, 0.9))
  local b, slotB = square(panel, "SlotB", 90, 420, -120, Color.New(0.2, 0.25, 0.35, 0.9))
  local item, drag = square(a, "Gem", 60, 0, 0, Color.New(0.35, 0.8, 0.95, 1))
  slotA.luat = slotTable("SlotA")
  slotA.luat.obj = a
  slotB.luat = slotTable("SlotB")
  slotB.luat.obj = b
  drag.luat = slotTable("Gem")
  drag.luat.obj = item
  local panels = LuaHelper.GetPanelManager()
  local from = panels:WorldToScreenPoint(item:GetComponent("RectTransform"))
  local to = panels:WorldToScreenPoint(b:GetComponent("RectTransform"))
  print(string.format("Bag: drag Gem from %d %d to %d %d", from.x, from.y, to.x, to.y))
  coroutine.start(function()
    local waited = 0
    while not Bag.dropped and waited < WAIT_FOR_PLAYER do
      coroutine.step()
      waited = waited + Time.deltaTime
    end
    if not Bag.dropped then print("Bag: nobody dragged the gem") end
    done()
  end)
end
