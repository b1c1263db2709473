-- Entry point: the host runs this file, then calls the global Main.
require "Logic/Network"

function Main()
  print("Main: scripts started")
end
