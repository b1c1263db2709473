// The game server's fault rules: which kinds host "game" takes, and that the
// game kinds stay off the HTTP hosts.
#include <gtest/gtest.h>

#include "tools/Faults.h"

namespace {

// The kind is left out for rules that must be refused, as it is compared only after a successful
// parse.
struct RuleCase {
  const char* rule;
  bool ok;
  tools::FaultKind kind{};
};

class GameFaultRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(GameFaultRuleTest, Parses) {
  std::string error;
  auto rule = tools::parseFaultRule(GetParam().rule, &error);
  // Compares against the expected outcome, so an accepted bad rule fails just like a refused good
  // one.
  ASSERT_EQ(rule.has_value(), GetParam().ok) << GetParam().rule << ": " << error;
  if (rule) {
    EXPECT_EQ(rule->fault.kind, GetParam().kind);
  }
}

// Refused for the game host are byte offsets (@10, @3) and the kinds status500, slow100 and
// maintain. In the other direction, close and split are refused for cdn0, status and the wildcard
// host.
INSTANTIATE_TEST_SUITE_P(
    Rules, GameFaultRuleTest,
    ::testing::Values(RuleCase{"game:*=close", true, tools::FaultKind::Close},
                      RuleCase{"game:100*=split", true, tools::FaultKind::Split},
                      RuleCase{"game:*=garbage", true, tools::FaultKind::Garbage},
                      RuleCase{"game:10001=every2:reset", true, tools::FaultKind::Reset},
                      RuleCase{"game:*=stall1.5", true, tools::FaultKind::Stall},
                      RuleCase{"game:*=truncate", true, tools::FaultKind::Truncate},
                      RuleCase{"game:*=stall1@10", false}, RuleCase{"game:*=truncate@3", false},
                      RuleCase{"game:*=status500", false}, RuleCase{"game:*=slow100", false},
                      RuleCase{"game:*=maintain", false}, RuleCase{"cdn0:*=close", false},
                      RuleCase{"*:*=split", false}, RuleCase{"status:*=split", false}));

TEST(GameFaultSelectTest, MatchesTheCommandAndOnlyTheGameHost) {
  std::string error;
  auto config = tools::parseFaults("game:10001=close;game:2*=every2:split;*:*=reset", &error);
  ASSERT_TRUE(config) << error;
  tools::FaultSet set(std::move(config->rules));
  // The earlier, exact rule decides.
  EXPECT_EQ(set.select("game", "10001").kind, tools::FaultKind::Close);
  // The rule for *:* doesn't reach the game host, or this would be a reset.
  EXPECT_EQ(set.select("game", "10003").kind, tools::FaultKind::None);
  // With every2 the set counts matches: the first call for 20001 passes untouched and the second
  // is split, so the order of these two calls matters.
  EXPECT_EQ(set.select("game", "20001").kind, tools::FaultKind::None);
  EXPECT_EQ(set.select("game", "20001").kind, tools::FaultKind::Split);
  // Rules for game don't touch cdn0 even with the same text 10001, so the wildcard applies.
  EXPECT_EQ(set.select("cdn0", "10001").kind, tools::FaultKind::Reset);
}

}  // namespace
