// Message text form and body rendering.
#include "core/Message.h"

#include <cstdint>

Message::Message(std::string name, std::any body, std::string type)
    : m_name(std::move(name)), m_type(std::move(type)), m_body(std::move(body)) {}

// any_cast matches the exact stored type and converts nothing, so each kind needs its own line. A
// float or an unsigned value matches none of them and ends as the compiler's type name.
std::string describeBody(const std::any& body) {
  if (!body.has_value()) return "null";
  if (auto* s = std::any_cast<std::string>(&body)) return *s;
  if (auto* s = std::any_cast<const char*>(&body)) return *s ? *s : "null";
  if (auto* i = std::any_cast<int>(&body)) return std::to_string(*i);
  if (auto* l = std::any_cast<int64_t>(&body)) return std::to_string(*l);
  // std::to_string writes six decimals: 0.5 becomes "0.500000".
  if (auto* d = std::any_cast<double>(&body)) return std::to_string(*d);
  if (auto* b = std::any_cast<bool>(&body)) return *b ? "True" : "False";
  return body.type().name();
}

std::string Message::ToString() const {
  std::string text = "Notification Name: " + m_name;
  text += "\nBody:" + describeBody(m_body);
  // An empty type, the constructor's default, is shown as "null".
  text += "\nType:" + (m_type.empty() ? std::string("null") : m_type);
  return text;
}
