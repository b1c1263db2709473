// Package meta-data of the Android stand-in: what the package manager's
// meta-data bundle answers. Loaded from one flat JSON object (`--meta
// META.json`): strings answer getString, integers getInt, booleans
// getBoolean, other numbers getFloat. Keys starting with "java." are not
// meta-data: they configure the Java stand-in's answers (JavaConfig.h) and
// may also be null.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/JavaBridge.h"

class MetaData {
 public:
  // Replaces the meta-data with the file's. A missing file, malformed JSON or
  // a top level that is not an object logs one error line, leaves the
  // meta-data empty and returns false. Keys whose value is null, an array or
  // an object are skipped with a warning.
  static bool loadFile(const std::string& path);
  static bool loadText(std::string_view text, const std::string& origin = "meta-data");

  static void set(const std::string& key, java::Value value);
  static void remove(const std::string& key);
  // Also clears the Java configuration.
  static void clear();
  static bool empty();
  static std::map<std::string, java::Value> values();
};
