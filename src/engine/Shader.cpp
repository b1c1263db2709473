// Shaders: the application's table and the reader of shader source.
#include "engine/Shader.h"

#include <cctype>
#include <charconv>
#include <map>

#include "engine/StateReset.h"

namespace engine {

namespace {

using Props = std::vector<ShaderProperty>;

// Holds the table of shaders by name and turns shader source into Shader objects. FromSource
// drives a Scanner over the text, hands each entry of a Properties block to readProperty and
// passes the collected list to Create. Its result is not in the table until Register puts it
// there, and Find sees only the table. The table starts with the built-in shaders and returns to
// them through a reset registered with StateReset.
ShaderProperty colorProp(std::string name, Color value = Color::white()) {
  ShaderProperty p;
  p.name = std::move(name);
  p.type = ShaderPropertyType::Color;
  p.defaultColor = value;
  return p;
}

ShaderProperty floatProp(std::string name, float value) {
  ShaderProperty p;
  p.name = std::move(name);
  p.type = ShaderPropertyType::Float;
  p.defaultFloat = value;
  return p;
}

ShaderProperty textureProp(std::string name, std::string value = "white") {
  ShaderProperty p;
  p.name = std::move(name);
  p.type = ShaderPropertyType::Texture;
  p.defaultTexture = std::move(value);
  return p;
}

std::map<std::string, std::shared_ptr<Shader>, std::less<>> builtins() {
  std::map<std::string, std::shared_ptr<Shader>, std::less<>> table;
  auto add = [&](std::string name, Props props) { table[name] = Shader::Create(name, std::move(props)); };
  add("UI/Default", {textureProp("_MainTex"), colorProp("_Color")});
  add("Velmor/Image", {textureProp("_MainTex"), colorProp("_Color")});
  add("Velmor/ImageGlow", {textureProp("_MainTex"), colorProp("_Color"), floatProp("_Glow", 0)});
  add("Standard", {textureProp("_MainTex"), colorProp("_Color")});
  return table;
}

std::map<std::string, std::shared_ptr<Shader>, std::less<>>& registry() {
  // Made on first use and never deleted, so it can be reached from other static initialisers and
  // destructors. std::less<> lets Find look up a string_view without building a std::string.
  static auto* table = new std::map<std::string, std::shared_ptr<Shader>, std::less<>>(builtins());
  return *table;
}

// A small scanner over shader source: skips blanks and comments, reads
// words, quoted strings, numbers and single punctuation.
class Scanner {
 public:
  // Keeps a view, not a copy: the source text must outlive the scanner.
  explicit Scanner(std::string_view text) : s_(text) {}

  void skip() {
    // Loops because a comment may be followed by more blanks or another comment. An unclosed block
    // comment runs to the end of the text.
    for (;;) {
      while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (s_.substr(i_, 2) == "//") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        size_t end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  bool atEnd() {
    skip();
    return i_ >= s_.size();
  }
  char peek() {
    skip();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  // On a mismatch only blanks and comments have been passed, so the caller can go on to try
  // something else at the same place.
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // Digits may come first, which is what lets the type name "2D" be read as one word. Returns an
  // empty string, consuming no more than blanks, when the next character cannot be part of a word.
  std::string word() {
    skip();
    size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }
  // Reads up to the next quote; a backslash has no special meaning. When the closing quote is
  // missing, the opening one stays consumed.
  bool quoted(std::string& out) {
    if (!take('"')) return false;
    size_t end = s_.find('"', i_);
    if (end == std::string_view::npos) return false;
    out = std::string(s_.substr(i_, end - i_));
    i_ = end + 1;
    return true;
  }
  bool number(float& out) {
    skip();
    size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
    // The loop above gathers digits and dots without judging them; from_chars decides. "1.2.3" is
    // gathered whole but parsing stops after "1.2", so it fails. Exponents are not gathered: "1e3"
    // yields 1 and leaves "e3" for the next read.
    std::string text(s_.substr(start, i_ - start));
    if (text.empty() || text == "-" || text == "+") return false;
    // from_chars accepts a leading minus but not a plus.
    if (text[0] == '+') text.erase(0, 1);
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
  }
  // Skips a balanced {...} or [...] group starting at the current character.
  bool skipGroup(char open, char close) {
    if (!take(open)) return false;
    int depth = 1;
    while (i_ < s_.size() && depth > 0) {
      char c = s_[i_++];
      // Brackets inside a quoted string must not change the depth, so the string is jumped over
      // whole.
      if (c == '"') {
        size_t end = s_.find('"', i_);
        if (end == std::string_view::npos) return false;
        i_ = end + 1;
      } else if (c == open) {
        ++depth;
      } else if (c == close) {
        --depth;
      }
    }
    return depth == 0;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// message.
bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// One entry: [Attr]* _Name ("Display", Type) = Default
bool readProperty(Scanner& in, ShaderProperty& out, std::string* error) {
  while (in.peek() == '[') {
    if (!in.skipGroup('[', ']')) return fail(error, "unclosed property attribute");
  }
  out.name = in.word();
  if (out.name.empty()) return fail(error, "expected a property name");
  std::string display;
  if (!in.take('(') || !in.quoted(display) || !in.take(','))
    return fail(error, "property " + out.name + ": expected (\"Display name\", Type)");
  std::string type = in.word();
  if (type == "Range") {
    // The bounds must parse but are not kept: a Range becomes a plain Float property, and its
    // default is not checked against them.
    float lo = 0, hi = 0;
    if (!in.take('(') || !in.number(lo) || !in.take(',') || !in.number(hi) || !in.take(')'))
      return fail(error, "property " + out.name + ": bad Range(min, max)");
    out.type = ShaderPropertyType::Float;
  } else if (type == "Float" || type == "Int") {
    out.type = ShaderPropertyType::Float;
  } else if (type == "Color" || type == "Vector") {
    out.type = ShaderPropertyType::Color;
  } else if (type == "2D" || type == "Cube" || type == "3D") {
    out.type = ShaderPropertyType::Texture;
  } else {
    return fail(error, "property " + out.name + ": unknown type \"" + type + "\"");
  }
  if (!in.take(')') || !in.take('=')) return fail(error, "property " + out.name + ": expected ) = default");
  switch (out.type) {
    case ShaderPropertyType::Float:
      if (!in.number(out.defaultFloat)) return fail(error, "property " + out.name + ": expected a number");
      break;
    case ShaderPropertyType::Color: {
      float v[4] = {0, 0, 0, 1};
      if (!in.take('(')) return fail(error, "property " + out.name + ": expected (r, g, b, a)");
      for (int k = 0; k < 4; ++k) {
        if (!in.number(v[k])) return fail(error, "property " + out.name + ": expected (r, g, b, a)");
        // Alpha may be left out. For (1, 0.5, 0) no comma follows the third number, so the loop
        // ends at k = 2 and v[3] keeps its initial 1. Stopping before the third number is an
        // error.
        if (k < 3 && !in.take(',')) {
          if (k < 2) return fail(error, "property " + out.name + ": expected (r, g, b, a)");
          break;
        }
      }
      if (!in.take(')')) return fail(error, "property " + out.name + ": expected )");
      out.defaultColor = Color(v[0], v[1], v[2], v[3]);
      break;
    }
    case ShaderPropertyType::Texture:
      if (!in.quoted(out.defaultTexture)) return fail(error, "property " + out.name + ": expected \"texture\" {}");
      // The braces after a texture's default are optional, and what they hold is ignored.
      if (in.peek() == '{' && !in.skipGroup('{', '}')) return fail(error, "property " + out.name + ": unclosed {}");
      break;
  }
  return true;
}

}  // namespace

Shader::Shader(std::string name, std::vector<ShaderProperty> properties)
    : name_(std::move(name)), properties_(std::move(properties)) {}

std::shared_ptr<Shader> Shader::Create(std::string name, std::vector<ShaderProperty> properties) {
  return std::make_shared<Shader>(std::move(name), std::move(properties));
}

std::shared_ptr<Shader> Shader::FromSource(std::string_view source, std::string* error) {
  Scanner in(source);
  std::string name;
  if (in.word() != "Shader" || !in.quoted(name) || name.empty()) {
    fail(error, "shader source must begin with Shader \"Name\"");
    return nullptr;
  }
  Props props;
  // A source with a name but no body is accepted and gives a shader without properties.
  if (in.take('{')) {
    // Only the top-level Properties block matters; other blocks are skipped whole.
    while (!in.atEnd() && in.peek() != '}') {
      if (in.peek() == '{') {
        if (!in.skipGroup('{', '}')) {
          fail(error, "shader " + name + ": unclosed block");
          return nullptr;
        }
        continue;
      }
      std::string w = in.word();
      if (w.empty()) {
        // Punctuation or a string outside any block we read: step over it.
        std::string ignored;
        if (!in.quoted(ignored) && !in.take(in.peek())) break;
        continue;
      }
      // Other words are dropped one at a time. For SubShader { ... } the word goes here and its
      // block is skipped whole on the next pass, so a Properties block nested inside it is not
      // read.
      if (w != "Properties") continue;
      if (!in.take('{')) {
        fail(error, "shader " + name + ": expected Properties {");
        return nullptr;
      }
      while (!in.take('}')) {
        // Tested before readProperty so that a missing brace is reported as such and not as a
        // missing property name.
        if (in.atEnd()) {
          fail(error, "shader " + name + ": unclosed Properties block");
          return nullptr;
        }
        ShaderProperty p;
        if (!readProperty(in, p, error)) {
          // readProperty has already filled in the reason; this puts the shader's name in front.
          if (error) *error = "shader " + name + ": " + *error;
          return nullptr;
        }
        props.push_back(std::move(p));
      }
    }
  }
  return Create(std::move(name), std::move(props));
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  auto& table = registry();
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

void Shader::Register(std::shared_ptr<Shader> shader) {
  if (!shader) return;
  registry()[shader->name()] = std::move(shader);
}

// The built-in shaders are created anew, so a pointer obtained from Find before the reset stays
// valid but is no longer the object that Find returns.
void Shader::ResetRegistry() { registry() = builtins(); }
const StateReset shaderReset(&Shader::ResetRegistry);

// Names are compared exactly and the first match wins if a name occurs twice. The pointer refers
// into this shader's own list, so it must not be used after the shader is gone.
const ShaderProperty* Shader::FindProperty(std::string_view name) const {
  for (const auto& p : properties_)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace engine
