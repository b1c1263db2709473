// The platform and run members of the script global `Util`.
#include "framework/PlatformUtil.h"
#include "lua/bind/Class.h"
#include "lua/bind/Stack.h"

namespace lua {

// Publishes PlatformUtil's static functions to scripts under the name Util. The entries bind the
// C++ functions directly, except SetKrasoUseId, whose lambda takes a generic Value instead of a
// string and ignores it. PlatformUtil's reset and reporterGo are not bound here, so this
// registration does not offer them to scripts.
void RegisterUtilPlatform(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      .method("LogEnable", &PlatformUtil::LogEnable)
      .method("CheckRuntimeFile", &PlatformUtil::CheckRuntimeFile)
      .method("SelfTrackEvent", &PlatformUtil::SelfTrackEvent)
      .method("CheckShowReport", &PlatformUtil::CheckShowReport)
      .method("Exit", &PlatformUtil::Exit)
      .method("CheckEnvironment", &PlatformUtil::CheckEnvironment)
      .method("ClearMemory", &PlatformUtil::ClearMemory)
      .method("ShowQuillo", &PlatformUtil::ShowQuillo)
      .method("SetKrasoUseId", [](Value) {})
      .method("ExportByteNote", &PlatformUtil::ExportByteNote)
      .method("StartRecording", &PlatformUtil::StartRecording)
      .method("StopRecording", &PlatformUtil::StopRecording)
      .method("Preview", &PlatformUtil::Preview)
      .method("Discard", &PlatformUtil::Discard);
}

}  // namespace lua
