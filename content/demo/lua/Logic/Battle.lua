-- The demo battle, entered once the login is answered: the battle root
-- from its bundle, two characters through the battle manager's load queue,
-- the hero's attack event shooting a projectile along the arc of the
-- trajectory geometry, damage numbers of every kind, pooled hit effects
-- reused by a second wave, a chain lightning and a camera shake, the mage's
-- death heard through its animation event, and the roots cleared at the end.
Battle = {units = {}}

local WAVE_EFFECT = "Fx_Hit"

local function bm() return LuaHelper.GetBattleManager() end
local function em() return LuaHelper.GetEffectManager() end

-- A unit: the script object its animation events reach by method name.
local Unit = {}
Unit.__index = Unit

function Unit.New(name, go)
  local self = setmetatable({name = name, go = go}, Unit)
  Util.AndAnimationEventCharacter(Util.GetAnimationEvent(go), self)
  return self
end

function Unit:Play(state) Util.AnimPlay(Util.getAnimator(self.go), state) end
function Unit:Point(name) return self.go.transform:Find(name) end

function Unit:AttackTrigger()
  print("Battle: " .. self.name .. " attack trigger")
  if self.onAttack then self.onAttack() end
end

function Unit:DeadEnd()
  print("Battle: DeadEnd heard from " .. self.name)
  Battle.Finish()
end

function Battle.Start()
  print("Battle: entering")
  LuaHelper.GetResManager():LoadPrefab("battle", "BattleRoot", function(objects)
    local root = Util.Instantiate(objects[1], "Battle", 1, nil)[1]
    root.name = "BattleRoot"
    bm():CreateFrontMap(1, function(map) Battle.map = map end)
    -- Both through the queue: the mage's load starts when the hero's answers.
    bm():LoadCharacterAndCreate("Hero", Battle.OnCharacter, {x = -4.5})
    bm():LoadCharacterAndCreate("Mage", Battle.OnCharacter, {x = 4.5})
  end)
end

function Battle.OnCharacter(template, place)
  local go = Util.Instantiate(template, "Battle", 1, BattleManager.BattleParent)[1]
  go.name = template.name
  go.transform.localPosition = Vector3.New(place.x, -3.4, 0)
  local unit = Unit.New(go.name, go)
  Battle.units[go.name] = unit
  unit:Play("idle")
  if Battle.units.Hero and Battle.units.Mage then
    print("Battle: started with Hero and Mage")
    if RosterPanel then RosterPanel.Show({"Hero", "Mage"}) end
    Battle.Attack()
  end
end

function Battle.Attack()
  local hero, mage = Battle.units.Hero, Battle.units.Mage
  hero.onAttack = function() Battle.Shoot(hero, mage) end
  hero:Play("attack")
end

-- The projectile flies the sampled arc, one short move per segment.
function Battle.Shoot(from, to)
  em():CreateEffect("fx_arrow", "Fx_Arrow", function(list)
    local arrow = list[1]
    local a, b = from:Point("HeadPoint").position, to:Point("HeadPoint").position
    arrow.transform:SetParent(bm():GetEffectLayer(), false)
    arrow.transform.position = a
    -- The geometry steps in whole units: sample the arc in hundredths.
    local arc = Geometry.getParabolaVertex(Vector2.New(a.x * 100, a.y * 100), Vector2.New(b.x * 100, b.y * 100), 45)
    print("Battle: arc of " .. #arc .. " points")
    local i = 1
    local function nextStep()
      i = i + 1
      if i > #arc then
        -- Its bundle reference goes with it (the plain effect's release component).
        Util.DisposeGameObject(arrow)
        Battle.Hit(from, to)
        return
      end
      bm():ShootEffectMove(arrow.transform, Vector3.New(arc[i].x / 100, arc[i].y / 100, a.z), 0.03, 1,
        function() nextStep() end, {}, {})
    end
    nextStep()
  end, nil, 1)
end

local NUMBERS = {
  {kind = 0, text = "-86", x = 300, y = 40},
  {kind = 1, text = "-112", x = 180, y = 120},
  {kind = 2, text = "-348", x = 330, y = 200},
  {kind = 3, text = "+60", x = -320, y = 130},
  {kind = 4, text = "Stun", x = 430, y = 110},
}

function Battle.Hit(from, to)
  print("Battle: projectile reached " .. to.name)
  -- The hit stage: the numbers have grown in, sparks and lightning are up.
  coroutine.start(function()
    coroutine.wait(0.25)
    print("Battle: hit " .. to.name)
  end)
  BattleManager.Instance:GetBattleCamera():GetComponent("ZShakeCamera"):StartShake()
  for _, n in ipairs(NUMBERS) do
    bm():CreateHurtTxt(n.text, n.kind, function(go, t)
      go.transform.localPosition = Vector3.New(t.x, t.y, 0)
      if t.kind == 4 then
        -- The buff text stays until the script lets it go.
        bm():DoHurtTxtMove2(go, nil, nil, nil, nil, nil, nil, function(tt, kept) Util.DisposeGameObject(kept) end, t)
      else
        bm():DoHurtTxtMove(go, nil, nil, nil, nil, nil, nil, function(tt) end, t)
      end
    end, n)
  end
  Battle.Wave(1, to, function()
    Battle.Lightning(from, to)
  end)
end

-- Hit sparks from the "Battle" pool: the second wave takes the first's copies back out.
function Battle.Wave(wave, at, after)
  em():CreateEffectWithType("Battle", WAVE_EFFECT, "", function(list, t)
    local names = {}
    for k, fx in ipairs(list) do
      fx.transform:SetParent(bm():GetEffectLayer(), false)
      local p = at:Point("WaistPoint").position
      fx.transform.position = Vector3.New(p.x + (k - 2) * 0.8, p.y, p.z)
      names[#names + 1] = fx.name
    end
    print("Battle: wave " .. t.wave .. " " .. table.concat(names, ","))
    if after then after() end
  end, {wave = wave}, 3)
end

function Battle.Lightning(from, to)
  LuaHelper.GetResManager():LoadPrefab("fx_lightning", "Lightning", function(objects)
    local bolt = Util.Instantiate(objects[1], "Battle", 1, bm():GetEffectLayer())[1]
    bolt:GetComponent("ChainLighting"):Play(from:Point("HeadPoint"), to:Point("HeadPoint"))
    print("Battle: chain lightning " .. from.name .. " to " .. to.name)
    coroutine.start(function()
      coroutine.wait(0.8)
      Util.DisposeGameObject(bolt)
      -- By now the first wave's sparks are back in their pool.
      Battle.Wave(2, from, function() to:Play("dead") end)
    end)
  end)
end

function Battle.Finish()
  coroutine.start(function()
    coroutine.wait(0.5)
    bm():ClearChild()
    Battle.units = {}
    print("Battle: ended, roots cleared")
    Video.Open(Catch.AfterBattle)
  end)
end
