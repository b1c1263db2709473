-- The game module the host calls by name once resources are ready.
-- Network is required here too: the editor runs no Main.
require "Logic/Network"
require "Logic/MainPanel"
require "Logic/Bag"
require "Logic/Guide"
require "Logic/Battle"
require "Logic/Translate"
require "Logic/Platform"
require "Logic/Catch"
require "Logic/RosterPanel"
require "Logic/Video"

Game = {tables = {}}

function Game.Start()
  print("Game.Start")
end

-- One base-data table: its name and a data buffer over its bytes. The demo
-- tables are a big-endian row count, then per row an id and a name.
function Game.CreateTable(name, buffer)
  local reader = buffer.reader
  local rows = {}
  local count = reader:ReadInt32()
  for _ = 1, count do
    local id = reader:ReadInt32()
    rows[id] = reader:ReadString()
  end
  buffer:Close()
  Game.tables[name] = rows
  print("Game.CreateTable " .. name .. ": " .. count .. " rows")
end

function Game.ShowLoad()
  print("Game.ShowLoad")
end

-- Resources and tables are ready: open the main panel; its start button
-- logs in to the game server.
function Game.PrepareLoad()
  print("Game.PrepareLoad")
  MainPanel.Open(Network.Connect)
  Platform.Start()
end

function Game.OnApplicationPause(paused) end
function Game.QuitGame() end
