-- Network events from the host: (event number, JSON text).
Network = {}

function Network.Start() end
function Network.Unload() end

function Network.OnSocket(event, text)
  print("Network.OnSocket " .. tostring(event) .. " " .. tostring(text))
end
