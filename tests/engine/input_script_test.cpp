// Input scripts: the line format (what parses and what is refused, with its
// line number) and when each event reaches Input, by frame and by time.
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/InputScript.h"
#include "loop_fixture.h"

namespace {

using engine::Input;
using engine::InputScript;
using engine::KeyCode;

// Checks scripted input from both ends: which text InputScript::Parse takes or refuses, and in
// which frame a running script's events can be read from Input. The parse test walks tables of
// lines and runs no frames. The timing tests fix the clock step, hand a parsed script to
// InputScript::Install as a shared pointer, and read Input from a Recorder's update while step()
// runs the frames. They install null at the end, so the script does not stay in place after the
// test.
class InputScriptTest : public enginetest::EngineTest {
 protected:
  enginetest::Journal journal;  // outlives the recorders, which the engine destroys in TearDown
};

TEST_F(InputScriptTest, LinesParseOrAreRefusedWithTheirNumber) {
  struct Good {
    const char* line;
    InputScript::Kind kind;
    // A line names its moment by frame or by seconds, and the one it does not use is -1: "3 press"
    // gives frame 3 and seconds -1, "1.5s keyup" the reverse.
    int64_t frame;
    double seconds;
    KeyCode key;
  };
  // Key names may be written in small letters or with a blank inside, as "left shift" for
  // LeftShift. Tap and drag carry no key and leave it at None.
  const Good good[] = {
      {"3 press space", InputScript::Kind::Press, 3, -1, KeyCode::Space},
      {"0 press Escape", InputScript::Kind::Press, 0, -1, KeyCode::Escape},
      {"  12   keydown   left shift  ", InputScript::Kind::KeyDown, 12, -1, KeyCode::LeftShift},
      {"1.5s keyup LeftArrow", InputScript::Kind::KeyUp, -1, 1.5, KeyCode::LeftArrow},
      {"0s tap 667 255", InputScript::Kind::Tap, -1, 0, KeyCode::None},
      {"40 drag 10 20 300.5 20", InputScript::Kind::Drag, 40, -1, KeyCode::None},
  };
  for (const auto& g : good) {
    SCOPED_TRACE(g.line);
    std::string error;
    auto script = InputScript::Parse(g.line, &error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->events().size(), 1u);
    const auto& e = script->events()[0];
    EXPECT_EQ(e.kind, g.kind);
    EXPECT_EQ(e.frame, g.frame);
    EXPECT_DOUBLE_EQ(e.seconds, g.seconds);
    EXPECT_EQ(e.key, g.key);
  }
  auto drag = InputScript::Parse("# a drag\n\n5 drag 1 2 3 4 7\n");
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->events()[0].line, 3);
  EXPECT_EQ(drag->events()[0].frames, 7);
  EXPECT_EQ(drag->events()[0].to, engine::Vector2(3, 4));
  auto typed = InputScript::Parse("4 type  http://127.0.0.1:80/ a  \n");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->events()[0].kind, InputScript::Kind::Type);
  EXPECT_EQ(typed->events()[0].text, "http://127.0.0.1:80/ a") << "the rest of the line, inner blanks kept";

  struct Bad {
    const char* text;
    const char* error;
  };
  // A bare number must be a whole frame, so 1.5 needs its "s". "nan" is refused although common
  // number parsers read it. The drag length is tried just outside both ends of its range, and the
  // last row shows that \r\n endings neither spoil a key name nor upset the line count.
  const Bad bad[] = {
      {"soon press space", "line 1: bad frame or time 'soon'"},
      {"-1 press space", "line 1: bad frame or time '-1'"},
      {"1.5 press space", "line 1: bad frame or time '1.5'"},
      {"2 press", "line 1: unknown key ''"},
      {"2 press warp", "line 1: unknown key 'warp'"},
      {"# ok\n2 jump", "line 2: unknown event 'jump'"},
      {"2", "line 1: no event"},
      {"2 tap 5", "line 1: tap needs X Y"},
      {"2 tap 5 nan", "line 1: tap needs X Y"},
      {"2 tap 5 6 7", "line 1: unexpected '7'"},
      {"2 drag 1 2 3", "line 1: drag needs X1 Y1 X2 Y2 [FRAMES]"},
      {"2 drag 1 2 3 4 0", "line 1: drag frames '0' (1 to 100000)"},
      {"2 drag 1 2 3 4 100001", "line 1: drag frames '100001' (1 to 100000)"},
      {"2 type   ", "line 1: type needs TEXT"},
      {"1 press a\r\n2 press b\r\n3 hop", "line 3: unknown event 'hop'"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    std::string error;
    EXPECT_FALSE(InputScript::Parse(b.text, &error));
    // Only the start is compared, so a message may go on with more detail.
    EXPECT_EQ(error.substr(0, std::string(b.error).size()), b.error);
  }
}

TEST_F(InputScriptTest, EventsReachInputInTheFrameTheyName) {
  useStep(0.1);
  // The lines are not in order of time: the tap of frame 3 stands after the keyup of frame 7.
  // Events go by the moment they name, not by their place in the text.
  auto script = InputScript::Parse(R"(
    # frames count from 1
    2 press space
    0.45s keydown right
    7 keyup right
    3 tap 100 200
    5 drag 0 0 30 0 3
  )");
  ASSERT_TRUE(script);
  // The test keeps its own reference so it can ask for pending() after the run.
  auto shared = std::make_shared<InputScript>(*script);
  InputScript::Install(shared);

  // Read in each frame's Update, as a component reads input.
  std::vector<std::string> frames;
  auto* reader = engine::GameObject::Create("Reader")->AddComponent<enginetest::Recorder>(journal, "r");
  reader->onUpdate = [&](enginetest::Recorder&) {
    std::string f;
    const std::string x = std::to_string(int(Input::mousePosition().x));
    if (Input::GetKeyDown(KeyCode::Space)) f += "space ";
    if (Input::GetKey(KeyCode::RightArrow)) f += "right ";
    // Down and up are asked before held, because a button also reads as held in the frame it goes
    // down.
    if (Input::GetMouseButtonDown(0)) f += "down@" + x + " ";
    else if (Input::GetMouseButtonUp(0)) f += "up@" + x + " ";
    else if (Input::GetMouseButton(0)) f += "held@" + x + " ";
    frames.push_back(f);
  };
  // The tap takes two frames, down in 3 and up in 4. The drag goes down in frame 5, covers 30
  // pixels in 3 moves of 10, and lets go in frame 9, one after its last move.
  step(11);
  // 0.45 s is first reached in frame 5 (0.5 s); the drag moves in frames 6 to 8.
  EXPECT_EQ(frames, (std::vector<std::string>{"", "space ", "down@100 ", "up@100 ", "right down@0 ", "right held@10 ",
                                              "held@20 ", "held@30 ", "up@30 ", "", ""}));
  EXPECT_EQ(shared->pending(), 0u);
  InputScript::Install(nullptr);
}

TEST_F(InputScriptTest, ATimeIsTheFrameThatReachesItThoughFrameStepsAddUpShort) {
  // 1/30 has no exact binary form, so 120 added steps can end a hair under 4 s. A strict
  // comparison would then deliver the key in frame 121.
  useStep(1.0 / 30);
  auto script = InputScript::Parse("4s press space\n");
  ASSERT_TRUE(script);
  InputScript::Install(std::make_shared<InputScript>(*script));
  int64_t seenAt = -1;
  auto* reader = engine::GameObject::Create("Reader")->AddComponent<enginetest::Recorder>(journal, "r");
  reader->onUpdate = [&](enginetest::Recorder&) {
    if (Input::GetKeyDown(KeyCode::Space)) seenAt = engine::Time::frameCount();
  };
  // Running past frame 120 lets a late key show up as a wrong frame number instead of as -1.
  step(125);
  EXPECT_EQ(seenAt, 120);
  InputScript::Install(nullptr);
}

}  // namespace
