// LangManager: the key-to-text table of the current language that the
// scripts load ("id|text" lines) and that labels bound to a language id read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class LangManager {
 public:
  // Text id -> text in the current language; empty at start.
  static std::map<std::string, std::string> langDict;

  // Each non-empty line "key|text" stores langDict[key] = text; a later line
  // replaces an earlier one, text after a second "|" is dropped, nothing is
  // trimmed. Missing (null) and empty lines are skipped; so are lines without
  // "|", with one warning per call saying how many there were.
  static void Init(const std::vector<std::optional<std::string>>& contents);
  static void Init(const std::vector<std::string>& contents);
  // The stored text, "" when the key is absent.
  static std::string getLang(const std::string& key);

  // Empties the table; for tests.
  static void reset();
};
