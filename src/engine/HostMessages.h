// Messages from the Java side to the host: a method name and one text for
// the scene object named "GameManager", or another object by name (as the
// engine's Java player sends them). Java may send from any thread; the texts are queued and delivered
// on the main thread at the start of a frame, in the order sent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace java::android {

inline constexpr const char* kHostObject = "GameManager";

// Any thread.
void SendToHost(const std::string& method, const std::string& text);
// The same to another scene object by name ("TranslateManager").
void SendToObject(const std::string& objectName, const std::string& method, const std::string& text);

// Work of the Java side's main looper (a Handler.postDelayed): runs at the
// start of the first frame at least `seconds` of unscaled time from now,
// before that frame's messages are delivered, so what it sends arrives in
// the same frame. Tasks due together run in the order posted. Main thread.
void PostToJava(double seconds, std::function<void()> task);
size_t pendingJavaTasks();

// Hooks delivery into the engine's frame loop. The Java side does so when it
// is installed; call again after Engine::reset. Main thread.
void attachHostMessages();
void detachHostMessages();

// Delivers what was queued before the call (messages sent by the handlers
// wait for the next delivery); returns how many were delivered. A message
// for an object or method that does not exist is logged and dropped.
size_t deliverHostMessages();
size_t pendingHostMessages();
// Also drops the Java side's posted work.
void clearHostMessages();

}  // namespace java::android
