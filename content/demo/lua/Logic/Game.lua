-- The game module the host calls by name once resources are ready.
Game = {tables = {}}

function Game.Start()
  print("Game.Start")
end

-- One base-data table: its name and a data buffer over its bytes.
function Game.CreateTable(name, buffer)
  Game.tables[name] = buffer
end

function Game.ShowLoad()
  print("Game.ShowLoad")
end

function Game.PrepareLoad()
  print("Game.PrepareLoad")
end

function Game.OnApplicationPause(paused) end
function Game.QuitGame() end
