// The command base and the start-up command that registers every manager on
// the "GameManager" scene object and hands over to the game manager.
#pragma once

#include "core/Manager.h"
#include "core/Interfaces.h"

class ControllerCommand : public ICommand {
 public:
  void Execute(IMessage& message) override {}
};

class StartUpCommand : public ControllerCommand {
 public:
  void Execute(IMessage& message) override;
};

// Sits on "GlobalGenerator" when the scene has one: listens to the update
// messages and ignores them.
class AppView : public View {
 protected:
  void Awake() override;
};

