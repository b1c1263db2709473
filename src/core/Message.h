// Message: a name, a body of any kind and a type text, as the controller
// delivers it. NotiData: the record handed to background-work callbacks.
#pragma once

#include <any>
#include <string>

#include "core/Interfaces.h"

class Message : public IMessage {
 public:
  explicit Message(std::string name, std::any body = {}, std::string type = "");

  const std::string& Name() const override { return m_name; }
  const std::any& Body() const override { return m_body; }
  void SetBody(std::any body) override { m_body = std::move(body); }
  const std::string& Type() const override { return m_type; }
  void SetType(std::string type) override { m_type = std::move(type); }
  // "Notification Name: ...", then body and type on their own lines.
  std::string ToString() const override;

 private:
  std::string m_name;
  std::string m_type;
  std::any m_body;
};

struct NotiData {
  std::string evName;
  std::any evParam;
};

// A body rendered for log lines: texts and numbers as they are, else "null"
// or the kind of value.
std::string describeBody(const std::any& body);
