// The milestones the pipeline marks (engine::Milestones) for `velmor run --until`.
#pragma once

namespace PipelineMilestones {
inline constexpr const char* UpdateDone = "update-done";    // OnResourceInited reached
inline constexpr const char* LuaStarted = "lua-started";    // the Lua runtime reported ready
inline constexpr const char* PrepareLoad = "prepare-load";  // "PrepareLoad" of "Game" was called
}  // namespace PipelineMilestones
