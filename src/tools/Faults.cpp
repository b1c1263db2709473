// Parsing and matching of the development servers' fault rules.
#include "tools/Faults.h"

#include <fnmatch.h>

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Text.h"

namespace tools {

namespace {

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "12x" fails on the end-pointer check, and a value out of range for T fails on ec. Leading blanks
// and a plus sign are refused too. After a failure out may already hold a partial value (12 for
// "12x"), so callers must drop it.
template <typename T>
bool parseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Returns false in every case, so a caller can store the message and fail in one return statement;
// a null error just drops the message.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Besides the fixed names, a numbered host such as "cdn0" or "cdn12" passes. "cdnx" fails to
// parse, and "cdn-1" parses as -1 and is turned away by the index check.
bool validHost(std::string_view host) {
  if (host == "*" || host == "cdn" || host == "status" || host == "game" || host == "translate") return true;
  int index = 0;
  return host.starts_with("cdn") && parseNumber(host.substr(3), index) && index >= 0;
}

// Reads the fault text that is left once any everyK: prefix is gone. It checks syntax and ranges
// only; whether the kind suits the host is decided later by checkRule. On failure f may be half
// filled, so the rule around it must be discarded.
bool parseKind(std::string_view text, Fault& f, std::string* error) {
  auto bad = [&](const char* why) { return fail(error, "bad fault \"" + std::string(text) + "\": " + why); };
  // "stall5@100" / "truncate@100": split off the byte count.
  auto splitAt = [](std::string_view s, std::string_view& head, std::string_view& bytes) {
    auto at = s.find('@');
    // Without an '@', at is npos and substr(0, npos) yields the whole text, so head is set in both
    // cases.
    head = s.substr(0, at);
    bytes = at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
    return at != std::string_view::npos;
  };
  if (text == "reset") {
    f.kind = FaultKind::Reset;
  } else if (text == "maintain") {
    f.kind = FaultKind::Maintain;
  } else if (text == "garbage") {
    f.kind = FaultKind::Garbage;
  } else if (text == "close") {
    f.kind = FaultKind::Close;
  } else if (text == "split") {
    f.kind = FaultKind::Split;
  } else if (text.starts_with("error:")) {
    f.kind = FaultKind::PayloadError;
    // The rest is kept as written, further colons included: "error:a:b" stores "a:b".
    f.text = std::string(text.substr(6));
  } else if (text.starts_with("status")) {
    f.kind = FaultKind::Status;
    if (!parseNumber(text.substr(6), f.status) || f.status < 100 || f.status > 599) return bad("status must be 100..599");
  } else if (text.starts_with("stall")) {
    f.kind = FaultKind::Stall;
    std::string_view head, bytes;
    // "stall5@100" gives head "5" and bytes "100". A bare "stall5@" still counts as having bytes,
    // so the empty count is rejected below instead of being ignored.
    bool hasBytes = splitAt(text.substr(5), head, bytes);
    if (!parseNumber(head, f.seconds) || f.seconds < 0 || f.seconds > 3600) return bad("stall needs seconds (0..3600)");
    if (hasBytes && (!parseNumber(bytes, f.afterBytes) || f.afterBytes < 0)) return bad("@ needs a byte count");
  } else if (text.starts_with("truncate")) {
    f.kind = FaultKind::Truncate;
    std::string_view head, bytes;
    bool hasBytes = splitAt(text.substr(8), head, bytes);
    // A count is accepted only after '@', so "truncate100" leaves "100" in head and is refused.
    if (!head.empty()) return bad("use truncate or truncate@BYTES");
    if (hasBytes && (!parseNumber(bytes, f.afterBytes) || f.afterBytes < 0)) return bad("@ needs a byte count");
  } else if (text.starts_with("slow")) {
    f.kind = FaultKind::Slow;
    if (!parseNumber(text.substr(4), f.rate) || f.rate <= 0) return bad("slow needs bytes per second > 0");
  } else {
    return bad("unknown kind");
  }
  return true;
}

// Takes an optional everyK: prefix off and hands the rest to parseKind. Without the prefix
// rule.every keeps the value it came with.
bool parseFault(std::string_view text, FaultRule& rule, std::string* error) {
  text = engine::Trim(text);
  if (text.starts_with("every")) {
    // The first colon closes the prefix, so a fault with its own colon survives:
    // "every3:error:busy" gives every = 3 and leaves "error:busy". "every:reset" has an empty
    // number and is refused.
    auto colon = text.find(':');
    if (colon == std::string_view::npos || !parseNumber(text.substr(5, colon - 5), rule.every) || rule.every < 1)
      return fail(error, "bad fault \"" + std::string(text) + "\": use everyK:KIND with K >= 1");
    text = engine::Trim(text.substr(colon + 1));
  }
  return parseKind(text, rule.fault, error);
}

// Checks that host, pattern and fault kind fit together, so it has to run after parseFault has
// filled in the fault. The game and translate branches return early with their own lists of kinds;
// what follows them covers the status and CDN hosts, including "cdn" and "*".
bool checkRule(const FaultRule& rule, std::string* error) {
  if (!validHost(rule.host)) return fail(error, "bad fault host \"" + rule.host + "\": use cdnN, cdn, *, status, game or translate");
  if (rule.pattern.empty()) return fail(error, "fault rule for " + rule.host + " has no path pattern");
  const FaultKind kind = rule.fault.kind;
  if (rule.host == "game") {
    // For the game host, stall and truncate are accepted only without a byte count; a negative
    // afterBytes means none was given.
    const bool gameKind = kind == FaultKind::Close || kind == FaultKind::Split || kind == FaultKind::Garbage ||
                          kind == FaultKind::Reset || kind == FaultKind::Truncate ||
                          (kind == FaultKind::Stall && rule.fault.afterBytes < 0);
    if (!gameKind || (kind == FaultKind::Truncate && rule.fault.afterBytes >= 0))
      return fail(error, "fault \"" + describeFault(rule.fault) + "\" does not apply to the game server");
    return true;
  }
  if (rule.host == "translate") {
    if (kind != FaultKind::Status && kind != FaultKind::Garbage)
      return fail(error, "fault \"" + describeFault(rule.fault) + "\" does not apply to the translation service");
    return true;
  }
  if (kind == FaultKind::Close || kind == FaultKind::Split)
    return fail(error, "fault \"" + describeFault(rule.fault) + "\" applies to the game server only");
  // Garbage is listed here although game and translate accept it, because those hosts have already
  // returned. A "*" rule with one of these kinds is refused, since its host is not literally
  // "status".
  bool statusOnly = kind == FaultKind::PayloadError || kind == FaultKind::Maintain || kind == FaultKind::Garbage;
  if (statusOnly && rule.host != "status")
    return fail(error, "fault \"" + describeFault(rule.fault) + "\" applies to the status host only");
  return true;
}

// Binary mode keeps the bytes unchanged. Only a failed open returns false; an empty file yields an
// empty string, which the JSON parser then rejects.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Strings use the same HOST:PATTERN=FAULT syntax as the command line form, while objects spell the
// parts out. Rules are appended in order, which matters because FaultSet::select takes the first
// one that applies. The first bad item ends parsing, and the caller then drops the partly filled
// config.
bool parseJsonRules(const nlohmann::json& rules, FaultConfig& config, std::string* error) {
  if (!rules.is_array()) return fail(error, "faults: \"rules\" must be an array");
  for (const auto& item : rules) {
    if (item.is_string()) {
      auto rule = parseFaultRule(item.get<std::string>(), error);
      if (!rule) return false;
      config.rules.push_back(std::move(*rule));
    } else if (item.is_object()) {
      FaultRule rule;
      // Both parts are optional: {"fault": "reset"} becomes host "*" and path "*", which matchHost
      // limits to the CDN hosts.
      rule.host = item.value("host", std::string("*"));
      rule.pattern = item.value("path", std::string("*"));
      if (!item.contains("fault") || !item["fault"].is_string()) return fail(error, "faults: a rule object needs \"fault\"");
      if (!parseFault(item["fault"].get<std::string>(), rule, error)) return false;
      // Read after parseFault, so this key wins over a prefix in the fault text: "every2:reset"
      // with "every": 3 ends up as 3.
      if (item.contains("every")) {
        if (!item["every"].is_number_integer() || item["every"].get<int>() < 1)
          return fail(error, "faults: \"every\" must be an integer >= 1");
        rule.every = item["every"].get<int>();
      }
      if (!checkRule(rule, error)) return false;
      config.rules.push_back(std::move(rule));
    } else {
      return fail(error, "faults: a rule must be a string or an object");
    }
  }
  return true;
}

// Each branch tests the key and the value's type together, so a known key with a wrong value, such
// as a "delay" of -1, falls through to the same error as an unknown key.
bool parseJsonStatus(const nlohmann::json& status, FaultConfig& config, std::string* error) {
  if (!status.is_object()) return fail(error, "faults: \"status\" must be an object");
  StatusOverrides& o = config.status;
  for (const auto& [key, value] : status.items()) {
    if (key == "error" && value.is_string()) {
      o.error = value.get<std::string>();
    } else if (key == "cdn_status" && value.is_number_integer()) {
      o.cdnStatus = value.get<int>();
    } else if (key == "delay" && value.is_number() && value.get<double>() >= 0) {
      o.delaySeconds = value.get<double>();
    } else if (key == "garbage" && value.is_boolean()) {
      o.notMessagePack = value.get<bool>();
    } else if (key == "payload" && value.is_object()) {
      // The object is stored as serialized JSON text, not as a parsed value.
      o.payloadJson = value.dump();
    } else {
      return fail(error, "faults: bad status override \"" + key + "\"");
    }
  }
  // Set even for an empty object, so a config that had a "status" key can be told from one that
  // had none.
  config.hasStatus = true;
  return true;
}

std::optional<FaultConfig> parseJsonFaults(const std::string& text, const std::string& origin, std::string* error) {
  // The last argument turns exceptions off; malformed text comes back as a discarded value and is
  // reported through error.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    fail(error, "faults: " + origin + " is not valid JSON");
    return std::nullopt;
  }
  FaultConfig config;
  // A top-level array is shorthand for an object holding only "rules".
  if (doc.is_array()) {
    if (!parseJsonRules(doc, config, error)) return std::nullopt;
    return config;
  }
  if (!doc.is_object()) {
    fail(error, "faults: " + origin + " must hold an object or an array");
    return std::nullopt;
  }
  for (const auto& [key, value] : doc.items()) {
    if (key == "rules") {
      if (!parseJsonRules(value, config, error)) return std::nullopt;
    } else if (key == "status") {
      if (!parseJsonStatus(value, config, error)) return std::nullopt;
    } else {
      fail(error, "faults: unknown key \"" + key + "\"");
      return std::nullopt;
    }
  }
  return config;
}

bool matchPath(const std::string& pattern, std::string_view path) {
  std::string subject(path);
  if (pattern.find('/') == std::string::npos) {
    auto slash = subject.rfind('/');
    if (slash != std::string::npos) subject = subject.substr(slash + 1);
  }
  std::string pat = pattern.front() == '/' ? pattern.substr(1) : pattern;
  return fnmatch(pat.c_str(), subject.c_str(), 0) == 0;
}

// The wildcard "*" covers only hosts whose name starts with "cdn"; status, game and translate must
// be named exactly. A rule for "cdn1" matches that host alone.
bool matchHost(const std::string& ruleHost, std::string_view host) {
  if (ruleHost == host) return true;
  if ((ruleHost == "*" || ruleHost == "cdn") && host.starts_with("cdn")) return true;
  return false;
}

}  // namespace

// Keeps one counter per rule at the same index, with at least one slot allocated when there are no
// rules. The counters are set to zero explicitly before any request is counted.
FaultSet::FaultSet(std::vector<FaultRule> rules)
    : rules_(std::move(rules)), counts_(new std::atomic<uint64_t>[rules_.size() ? rules_.size() : 1]) {
  for (size_t i = 0; i < (rules_.size() ? rules_.size() : 1); ++i) counts_[i] = 0;
}

// The first rule that matches and is due wins; a default Fault is returned when none does. A
// rule's counter moves only when the search reaches it, so requests taken by an earlier rule are
// not counted by later ones.
Fault FaultSet::select(std::string_view host, std::string_view path) const {
  for (size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& rule = rules_[i];
    if (!matchHost(rule.host, host) || !matchPath(rule.pattern, path)) continue;
    if (rule.every > 1) {
      // fetch_add gives concurrent requests distinct numbers. With every = 3, matches 1 and 2 go
      // on to the following rules and match 3 gets the fault, then 6, 9 and so on.
      uint64_t n = counts_[i].fetch_add(1) + 1;
      if (n % static_cast<uint64_t>(rule.every) != 0) continue;
    }
    return rule.fault;
  }
  return {};
}

// Splits at the first colon and at the first '=' after it, so the fault part may contain both
// characters but the pattern cannot hold '='. "cdn0:*.bin=every3:stall5@100" gives host "cdn0",
// pattern "*.bin", every 3, and a stall of 5 seconds with byte count 100.
std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error) {
  text = engine::Trim(text);
  auto colon = text.find(':');
  auto equals = colon == std::string_view::npos ? std::string_view::npos : text.find('=', colon + 1);
  if (colon == std::string_view::npos || equals == std::string_view::npos) {
    fail(error, "bad fault rule \"" + std::string(text) + "\": use HOST:PATTERN=FAULT");
    return std::nullopt;
  }
  FaultRule rule;
  rule.host = std::string(engine::Trim(text.substr(0, colon)));
  rule.pattern = std::string(engine::Trim(text.substr(colon + 1, equals - colon - 1)));
  if (!parseFault(text.substr(equals + 1), rule, error) || !checkRule(rule, error)) return std::nullopt;
  return rule;
}

// Accepts inline JSON, a JSON file, or a list of rules separated by semicolons, told apart by the
// first character and the ending. Blank input is a success with no rules, unlike nullopt, which
// means an error.
std::optional<FaultConfig> parseFaults(std::string_view rules, std::string* error) {
  rules = engine::Trim(rules);
  FaultConfig config;
  if (rules.empty()) return config;
  if (rules.front() == '{' || rules.front() == '[') return parseJsonFaults(std::string(rules), "the fault rules", error);
  // A name ending in ".json" counts as a file only when it has no '=', because a rule such as
  // "status:*=error:x.json" has the same ending. A leading '@' forces the file reading whatever
  // the name.
  bool isFile = rules.front() == '@' ||
                (rules.size() > 5 && rules.ends_with(".json") && rules.find('=') == std::string_view::npos);
  if (isFile) {
    std::string path(rules.front() == '@' ? rules.substr(1) : rules);
    std::string text;
    if (!readFile(path, text)) {
      fail(error, "faults: cannot read " + path);
      return std::nullopt;
    }
    return parseJsonFaults(text, path, error);
  }
  size_t pos = 0;
  // The bound is inclusive so that a trailing ';' gives one last empty item, which is skipped like
  // the one in "a;;b". After the last item pos becomes size + 1 and ends the loop. Splitting comes
  // first, so a fault text in this form cannot contain ';'.
  while (pos <= rules.size()) {
    size_t end = rules.find(';', pos);
    if (end == std::string_view::npos) end = rules.size();
    std::string_view item = engine::Trim(rules.substr(pos, end - pos));
    if (!item.empty()) {
      auto rule = parseFaultRule(item, error);
      if (!rule) return std::nullopt;
      config.rules.push_back(std::move(*rule));
    }
    pos = end + 1;
  }
  return config;
}

// Writes a fault back in the syntax parseKind reads, for example "stall5@100". The everyK: prefix
// belongs to the rule and is not included.
std::string describeFault(const Fault& f) {
  auto withBytes = [&](std::string s) {
    if (f.afterBytes >= 0) s += "@" + std::to_string(f.afterBytes);
    return s;
  };
  switch (f.kind) {
    case FaultKind::None: return "none";
    case FaultKind::Reset: return "reset";
    case FaultKind::Status: return "status" + std::to_string(f.status);
    case FaultKind::Stall: {
      // A stream prints a floating value of 5 as "5", where std::to_string would add trailing
      // zeros.
      std::ostringstream s;
      s << "stall" << f.seconds;
      return withBytes(s.str());
    }
    case FaultKind::Truncate: return withBytes("truncate");
    case FaultKind::Slow: return "slow" + std::to_string(f.rate);
    case FaultKind::PayloadError: return "error:" + f.text;
    case FaultKind::Maintain: return "maintain";
    case FaultKind::Garbage: return "garbage";
    case FaultKind::Close: return "close";
    case FaultKind::Split: return "split";
  }
  // Reached only if kind holds a value outside the cases above.
  return "none";
}

}  // namespace tools
