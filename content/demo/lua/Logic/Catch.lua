-- The catch mini-game, opened a second after the battle is over: its scene
-- (catch.scene.json in the package) takes the place of the demo's screens,
-- the managers stay. The seed fixes where the items fall.
Catch = {SEED = 2024}

function Catch.AfterBattle()
  coroutine.start(function()
    coroutine.wait(1)
    Catch.Open(Catch.SEED)
  end)
end

function Catch.Open(seed)
  if SmallGame.Open(seed) then
    print("Catch: game started, seed " .. seed)
  else
    print("Catch: the game could not open")
  end
end
