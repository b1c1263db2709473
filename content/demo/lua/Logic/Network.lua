-- Network events from the host: (event number, JSON text), and the login
-- to the game server at AppConst.SocketAddress / SocketPort (a ws:// address
-- selects the WebSocket client).
local cjson = require "cjson"

Network = {
  LOGIN = 10001,   -- the login request; the server answers with LOGIN + 1
  CONNECT = 101,   -- Protocal.Connect: the connection opened
  EXCEPTION = 102, -- Protocal.Exception: receiving failed
}

function Network.Start() end
function Network.Unload() end

local function manager()
  return LuaHelper.GetNetManager()
end

-- Opens the connection; Network.OnSocket hears 101 once it is open.
function Network.Connect()
  local net = manager()
  if IsNil(net) then
    Util.LogError("Network: no NetworkManager")
    return
  end
  local address = AppConst.SocketAddress
  local websocket = string.sub(address, 1, 5) == "ws://" or string.sub(address, 1, 6) == "wss://"
  net:SetWebSocketEnable(websocket)
  if websocket then
    print("Network: connecting to " .. address)
  else
    print("Network: connecting to " .. address .. ":" .. tostring(AppConst.SocketPort))
  end
  net:SendConnect()
end

function Network.Login()
  local request = {c = Network.LOGIN, user = "demo", lang = AppConst.lang}
  manager():SendMsgPack(cjson.encode(request))
end

function Network.OnSocket(event, text)
  if event == Network.CONNECT then
    print("Network: connected")
    Network.Login()
  elseif event == Network.EXCEPTION then
    Util.LogError("Network: the connection failed")
  elseif event == Network.LOGIN + 1 then
    local reply = cjson.decode(text)
    print("Network: login answered " .. text)
    Network.user = reply.user
    if Translate then Translate.Chat("good game", "fr") end
    -- Logged in: the demo goes into a battle.
    if Battle then Battle.Start() end
  else
    print("Network.OnSocket " .. tostring(event) .. " " .. tostring(text))
  end
end
