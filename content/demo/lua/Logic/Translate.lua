-- A chat line translated for the player through the translation manager's
-- HTTP route: the service (in the demo, the stand-in that velmor serve runs)
-- answers, and the translation comes back to a function. The service key
-- goes only into the call: it is the manager's job to keep it out of logs.
Translate = {}

-- The demo's service key and client id; a game gets its key from its own servers.
local SERVICE_KEY = "demo-translate-key-7f3a"
local CLIENT_ID = "velmor-demo"

function Translate.Chat(line, target)
  local tm = LuaHelper.GetTranslateManager()
  if IsNil(tm) then
    Util.LogError("Translate: no TranslateManager")
    return
  end
  print("Translate: asking for '" .. line .. "' in " .. target)
  tm:Translate(line, "en", target, function(text)
    print("Translate: chat line translated " .. line .. " -> " .. text)
  end, SERVICE_KEY, CLIENT_ID)
end
