// The terminal view of the loading screen in `velmor run`.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/StartLoading.h"
#include "tools/LoadingView.h"

namespace {

using tools::LoadingView;

// Everything the view wrote to a temporary file.
std::string contents(std::FILE* f) {
  // Flushing and rewinding are required between writing and reading on one stream; reading
  // straight after a write is undefined in C.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  // Appends exactly the n bytes read, since buf has no terminator; a count of 0 at the end of the
  // file ends the loop.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  return out;
}

// A state with a screen and no popup; the fields not set here keep their defaults.
LoadingScreenState tip(const std::string& text, float value, float max) {
  LoadingScreenState s;
  s.exists = true;
  s.tip = text;
  s.value = value;
  s.maxValue = max;
  return s;
}

TEST(LoadingView, PercentAndBar) {
  struct Case {
    float value, max;
    int percent;
  };
  // Fractions are dropped: 199 of 200 is 99.5 and shows 99, so 100 appears only when loading is
  // complete. Values past the maximum stop at 100, while a negative value, a maximum of 0 and NaN
  // all give 0.
  const Case cases[] = {{0, 100, 0}, {50, 200, 25}, {199, 200, 99}, {200, 200, 100}, {300, 200, 100},
                        {-5, 100, 0}, {5, 0, 0}, {std::nanf(""), 100, 0}};
  for (const auto& c : cases) EXPECT_EQ(LoadingView::percentOf(c.value, c.max), c.percent) << c.value << "/" << c.max;
  // The bar has 30 cells, so 50% fills 15, and the number is padded to three places to keep the
  // line's width constant.
  EXPECT_EQ(LoadingView::progressLine("Loading", 50), "Loading [###############---------------]  50%");
  EXPECT_EQ(LoadingView::progressLine("x", 100), "x [##############################] 100%");
}

TEST(LoadingView, PlainLinesOnlyWhenTipOrPercentChange) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // False selects plain output, one line per change with no carriage returns.
  LoadingView view(f, false);
  view.update(LoadingScreenState{});  // no screen yet: nothing
  view.update(tip("Detecting Server...", 0, 100));
  view.update(tip("Detecting Server...", 0, 100));
  view.update(tip("Detecting Server...", 0.4f, 100));  // still 0%
  view.update(tip("Loading", 10, 40));
  view.update(tip("Loading", 11, 40));  // 27%
  view.finish();
  // Six updates leave three lines: the empty state, the repeat and the 0.4 print nothing, and
  // finish() adds no newline because every plain line already ends with one.
  EXPECT_EQ(contents(f), LoadingView::progressLine("Detecting Server...", 0) + "\n" +
                             LoadingView::progressLine("Loading", 25) + "\n" + LoadingView::progressLine("Loading", 27) +
                             "\n");
  std::fclose(f);
}

TEST(LoadingView, InPlaceRedrawsOneLineAndPadsOverLongerText) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  LoadingView view(f, true);
  view.update(tip("A much longer first tip", 0, 100));
  view.update(tip("Short", 0, 100));
  view.finish();
  const std::string first = LoadingView::progressLine("A much longer first tip", 0);
  const std::string second = LoadingView::progressLine("Short", 0);
  // A carriage return doesn't erase, so the shorter line needs spaces over the old tail: the tips
  // are 23 and 5 characters long, which makes 18 spaces. The newline comes from finish().
  EXPECT_EQ(contents(f), "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' ') + "\n");
  std::fclose(f);
}

TEST(LoadingView, APopupIsWrittenOnceWithItsCaptions) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  LoadingView view(f, true);
  LoadingScreenState s = tip("Detecting Server...", 0, 100);
  view.update(s);
  // The tip stays the same, so whatever is written from here on comes from the popup.
  s.popupVisible = true;
  s.popupText = "The game is under maintenance";
  s.caption1 = "Sure";
  s.caption2 = "Cancel";
  view.update(s);
  view.update(s);
  view.finish();
  // The popup first ends the open progress line with a newline. The second identical update writes
  // nothing, and finish() adds no further newline after the popup's own.
  EXPECT_EQ(contents(f), "\r" + LoadingView::progressLine("Detecting Server...", 0) +
                             "\npopup: The game is under maintenance [Sure] [Cancel]\n");
  std::fclose(f);
}

}  // namespace
