// The Android route of the translation manager from scripts: Translate2 asks
// the activity's googleTranslate (the Java stand-in) with a new id each time,
// and the TransBack the activity sends a frame later reaches the waiting
// function by id; TransCall and the activity's answer go to the on-screen log.
#include <string>
#include <vector>

#include "engine/JavaConfig.h"
#include "TranslateFixture.h"

namespace {

// Drives the script-side translation manager against a recorded Java bridge, with no real activity
// behind it. Each test starts the manager, issues requests from Lua through run, then looks at
// three places: the calls the bridge recorded, the on-screen log, and Lua globals read with
// truthy. An answer is a message, so a test has to step a frame before its effect can be seen.
// Request ids and waiting functions live in the manager's key and transDict, which tie a request
// to its later answer.
class TranslateAndroid : public TranslateFixture {
 protected:
  void SetUp() override {
    TranslateFixture::SetUp();
    onAndroid("{}");
    // Drops whatever was recorded during setup, so that the tests compare only the calls they
    // cause themselves.
    java::Bridge::clearCalls();
  }
  static std::vector<std::string> translateCalls() {
    std::vector<std::string> out;
    // Other Java calls are left out, because the tests compare this list by exact content and
    // size.
    for (const auto& call : java::Bridge::calls())
      if (call.member == "googleTranslate") out.push_back(call.text());
    return out;
  }
  // What the activity sends, as it sends it: a message to the object "TranslateManager".
  static void sendBack(const std::string& result) { java::android::SendToObject("TranslateManager", "TransBack", result); }
};

TEST_F(TranslateAndroid, TheActivityIsAskedWithANewIdAndItsAnswerReachesTheFunction) {
  startManager();
  run(R"(
    got = {}
    local tm = LuaHelper.GetTranslateManager()
    assert(tm == TranslateManager.Instance and tm.key == 0)
    tm:Translate2('good game', 'en', 'fr', function(text) got[#got + 1] = text end)
    assert(tm.key == 1 and type(tm.transDict[1]) == 'function')
  )");
  // The last argument is the id. It equals tm.key after the increment, so the first request
  // carries 1, not 0.
  EXPECT_EQ(translateCalls(),
            (std::vector<std::string>{"com.korvix.bramble2.MainActivity#googleTranslate(good game, en, fr, 1)"}));
  EXPECT_EQ(onScreen(), (std::vector<std::string>{"googleTranslate en->fr #1"}));
  EXPECT_TRUE(truthy("#got == 0")) << "the answer comes later, as a message";
  step();
  EXPECT_TRUE(truthy("#got == 1 and got[1] == '[fr] good game'"));
  // An answered request is removed from the table, not just marked, so the table is empty again
  // once nothing is pending.
  EXPECT_TRUE(truthy("next(LuaHelper.GetTranslateManager().transDict) == nil"));
}

TEST_F(TranslateAndroid, TwoRequestsGetIdsOneAndTwoAndAnAnswerForTwoLeavesOnePending) {
  java::JavaConfig::set("googleTranslate.back", false);
  startManager();
  run(R"(
    first, second = {}, {}
    local tm = TranslateManager.Instance
    tm:Translate2('hello', 'en', 'de', function(t) first[#first + 1] = t end)
    tm:Translate2('hello', 'en', 'es', function(t) second[#second + 1] = t end)
    assert(tm.key == 2)
  )");
  EXPECT_EQ(translateCalls().size(), 2u);
  EXPECT_EQ(translateCalls().back(), "com.korvix.bramble2.MainActivity#googleTranslate(hello, en, es, 2)");
  // The later request is answered first, so matching by order of arrival would hand "hola" to the
  // wrong function.
  sendBack("hola||2");
  step();
  EXPECT_TRUE(truthy("#first == 0 and #second == 1 and second[1] == 'hola'"));
  EXPECT_TRUE(truthy("type(TranslateManager.Instance.transDict[1]) == 'function'"));
  EXPECT_TRUE(truthy("TranslateManager.Instance.transDict[2] == nil"));
  // A second answer for the same id finds nothing pending.
  sendBack("hola again||2");
  sendBack("hallo||1");
  step();
  EXPECT_TRUE(truthy("#second == 1 and #first == 1 and first[1] == 'hallo'"));
}

TEST_F(TranslateAndroid, AnAnswerForNoPendingIdOrWithoutAnIdDoesNothing) {
  java::JavaConfig::set("googleTranslate.back", false);
  startManager();
  run(R"(
    calls = 0
    TranslateManager.Instance:Translate2('hello', 'en', 'fr', function() calls = calls + 1 end)
  )");
  // Cleared here so that the error count below covers only the malformed answers.
  log.clear();
  // The cases are ids that were never given out (99, 0, -1), no separator, an empty id, trailing
  // characters after a digit, a single bar, and a number too large for 32 bits. "1x" and
  // "bonjour|1" matter most: a lenient parse would read id 1 from them and use up the pending
  // request.
  for (const char* result : {"bonjour||99", "bonjour||0", "bonjour", "bonjour||", "bonjour||1x", "bonjour|1",
                             "bonjour||-1", "bonjour||99999999999"})
    sendBack(result);
  step();
  EXPECT_TRUE(truthy("calls == 0"));
  EXPECT_TRUE(truthy("type(TranslateManager.Instance.transDict[1]) == 'function'")) << "still waiting";
  EXPECT_EQ(linesAt(engine::LogLevel::Error), 0u) << allLines();
  // A well-formed answer still gets through, so the bad ones neither removed nor blocked request
  // 1.
  sendBack("bonjour||1");
  step();
  EXPECT_TRUE(truthy("calls == 1"));
}

// The translated text may itself hold "||": the id is what follows the last one.
TEST_F(TranslateAndroid, ATranslationHoldingTheSeparatorKeepsItWhole) {
  startManager();
  run(R"(
    TranslateManager.Instance:Translate2('a||b', 'en', 'fr', function(t) got = t end)
    TranslateManager.Instance:Translate2('||', 'en', 'fr', function(t) got2 = t end)
  )");
  // The second answer arrives as "[fr] ||||2". Splitting at the last "||" gives the text "[fr] ||"
  // and id 2, while splitting at the first would leave "||2" as the id.
  step();
  EXPECT_TRUE(truthy("got == '[fr] a||b'")) << allLines();
  EXPECT_TRUE(truthy("got2 == '[fr] ||'")) << allLines();
  EXPECT_TRUE(truthy("next(TranslateManager.Instance.transDict) == nil"));
}

TEST_F(TranslateAndroid, TransCallAndTheActivitysAnswerGoToTheOnScreenLog) {
  // Three separate routes are set: the activity's return value, the text it sends through
  // TransCall, and the translation that replaces the usual "[fr] ..." answer. The first two reach
  // the screen in that order, and the third goes only to the waiting function.
  java::JavaConfig::set("activity.googleTranslate", std::string("queued"));
  java::JavaConfig::set("googleTranslate.call", std::string("translator busy"));
  java::JavaConfig::set("googleTranslate.text", std::string("fixed"));
  startManager();
  run("TranslateManager.Instance:Translate2('hello', 'en', 'fr', function(t) got = t end)");
  step();
  EXPECT_EQ(onScreen(), (std::vector<std::string>{"queued", "translator busy"}));
  EXPECT_TRUE(truthy("got == 'fixed'"));
  run("TranslateManager.Instance:TransCall('from a script')");
  EXPECT_EQ(onScreen().back(), "from a script");
}

TEST_F(TranslateAndroid, ANilFunctionIsSkippedAndAnIdIsReplacedWhenTheCounterIsSetBack) {
  java::JavaConfig::set("googleTranslate.back", false);
  startManager();
  // Setting key back to 0 makes the next request take id 1 again, so its function takes that slot
  // in transDict and receives the answer for 1.
  run(R"(
    local tm = TranslateManager.Instance
    tm:Translate2('hello', 'en', 'fr', nil)
    tm.key = 0
    tm:Translate2('hello', 'en', 'de', function(t) got = t end)
    assert(tm.key == 1)
  )");
  sendBack("hallo||1");
  step();
  EXPECT_TRUE(truthy("got == 'hallo'"));
  // Id 1 was used up by the answer above, so this direct call finds nothing pending and must pass
  // without an error.
  run("TranslateManager.Instance:TransBack('x||1')");
  EXPECT_EQ(linesAt(engine::LogLevel::Error), 0u) << allLines();
}

using TranslateOffAndroid = TranslateFixture;

TEST_F(TranslateOffAndroid, NoJavaIsCalledAndTheRequestWaits) {
  engine::Application::setPlatform(engine::Platform::Desktop);
  java::Bridge::clearCalls();
  startManager();
  run("TranslateManager.Instance:Translate2('hello', 'en', 'fr', function(t) got = t end)");
  step(2);
  EXPECT_TRUE(java::Bridge::calls().empty());
  EXPECT_EQ(onScreen(), (std::vector<std::string>{""}));
  // The id is still counted off Android. Only the Java call is left out, so the function stays
  // unanswered.
  EXPECT_TRUE(truthy("TranslateManager.Instance.key == 1 and got == nil"));
}

}  // namespace
