// Messages by name: how the Java side (and other outside callers) reach a
// host component with one text argument, knowing only the object's name.
#pragma once

#include <string>

namespace engine {

// Finds the active object named `objectName` and calls its components'
// handlers for `method` (GameObject::SendMessage). An unknown object or a
// method no component handles is logged; the result is then false.
bool SendMessageToObject(const std::string& objectName, const std::string& method, const std::string& arg);

}  // namespace engine
