// The advertising agent's state reset.
#include "platform/AgentManager.h"

#include "engine/StateReset.h"

const engine::StateReset agentReset([] { AgentManager::isInited = false; });
