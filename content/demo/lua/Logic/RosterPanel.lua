-- The battle's roster bar, on the forward layer over the battle: a name
-- chip per unit and a health bar, in a row
-- the panel's layout groups arrange; UIHelper fills the bar and sizes the
-- panel to its content.
RosterPanel = {}

function RosterPanel.Show(names)
  RosterPanel.names = names
  LuaHelper.GetPanelManager():CreatePanel("Roster_Asset", "Roster", RosterPanel.OnOpened, true)
end

function RosterPanel.OnOpened(panel)
  local names = RosterPanel.names or {}
  local bar = panel.transform:Find("Bar")
  local chip = bar:Find("Chip").gameObject
  for i, name in ipairs(names) do
    local copy = Util.Instantiate(chip, "Forward", 1, bar)[1]
    copy.name = "Chip_" .. name
    copy.transform:Find("Name").gameObject:GetComponent("Text").text = name
    copy:SetActive(true)
    -- After the template, before the health bar.
    copy.transform:SetSiblingIndex(i)
  end
  UIHelper.FindAndSetSliderValue(bar:Find("Hp").gameObject, 30, 10, 110)
  UIHelper.SetHorizontalLayoutGroupAutoWidth(bar.gameObject)
  print(string.format("RosterPanel: %d chips, width %d", #names, bar.rect.width))
end

function RosterPanel.OnDestroy()
  RosterPanel.names = nil
end
