// The server picker.
#include "launcher/HttpView.h"

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/UIButton.h"
#include "core/AppConst.h"
#include "core/Deployment.h"
#include "launcher/LaunchServices.h"
#include "launcher/Main.h"
#include "core/HostLog.h"

// Lets a tester pick the server before the launch goes on. Show looks up the buttons among the
// children and gives each one found a click listener; a click stores the channel and gateway
// address in AppConst, runs the launcher's callback and hides the picker. A missing button is
// logged and skipped, so the others keep working.
bool HttpView::isButtonName(const std::string& name) {
  for (const char* n : kButtonNames)
    if (name == n) return true;
  return false;
}

void HttpView::chosen(int androidChannel, int iosChannel) {
  // Platforms other than iOS take the first number: chosen(1, 21) sets 21 on iOS and 1 elsewhere.
  AppConst::SetSocketType(isIOS_ ? iosChannel : androidChannel);
}

void HttpView::Show(std::function<void()> callback) {
  // A second call would add every listener again, so it returns here and its callback is dropped
  // too.
  if (shown_) return;
  shown_ = true;
  callback_ = std::move(callback);
  isIOS_ = engine::Application::platform() == engine::Platform::IOS;

  auto find = [this](const char* name) -> engine::UIButton* {
    engine::Transform* t = transform().Find(name);
    engine::UIButton* b = t ? t->gameObject().GetComponent<engine::UIButton>() : nullptr;
    if (!b) HostLog::LogError(std::string("HttpView: no button ") + name);
    return b;
  };
  btn_pt147 = find("btn_pt147");
  btn_home_pt147 = find("btn_home_pt147");
  btn_home_cn_pt147 = find("btn_home_cn_pt147");
  btn_cn_pt147 = find("btn_cn_pt147");
  btn_googleTest = find("btn_googleTest");
  btn_google = find("btn_google");

  if (isIOS_) {
    auto caption = [](engine::UIButton* b, const char* text) {
      if (!b) return;
      if (engine::Transform* t = b->transform().Find("Text"))
        if (auto* label = t->gameObject().GetComponent<engine::Text>()) label->text = text;
    };
    caption(btn_googleTest.get(), "iOSTest");
    caption(btn_google.get(), "iOS");
  }

  const Deployment& d = Deployment::current();
  // The listeners hold a handle instead of the raw pointer, so a click that comes after the view
  // is destroyed finds null and does nothing.
  engine::Handle<HttpView> self(this);
  auto arm = [self](engine::UIButton* b, std::function<void(HttpView&)> choose) {
    if (!b) return;
    b->onClick.AddListener([self, choose] {
      HttpView* view = self.get();
      if (!view) return;
      // The choice must come before the callback, because the status query that the callback
      // starts depends on the channel and address set here.
      choose(*view);
      if (view->callback_) view->callback_();
      // The callback may have destroyed the view, so the handle is read again before hiding it.
      if (HttpView* still = self.get()) still->gameObject().SetActive(false);
    });
  };
  arm(btn_pt147.get(), [d](HttpView& v) {
    v.chosen(1, 21);
    AppConst::HttpAddress = "http://" + d.devServer + "/csp/us";
  });
  arm(btn_home_pt147.get(), [d](HttpView& v) {
    v.chosen(1, 21);
    AppConst::HttpAddress = "http://" + d.remoteTestServer + ":20067";
  });
  arm(btn_home_cn_pt147.get(), [d](HttpView& v) {
    v.chosen(1, 21);
    AppConst::HttpAddress = "http://" + d.remoteTestServer + ":20068";
    AppConst::cn_pt147 = true;
  });
  arm(btn_cn_pt147.get(), [d](HttpView& v) {
    v.chosen(1, 21);
    AppConst::HttpAddress = "http://" + d.devServer + "/csp/cn";
    AppConst::cn_pt147 = true;
  });
  arm(btn_googleTest.get(), [d](HttpView& v) {
    v.chosen(2, 22);
    AppConst::HttpAddress = "http://" + d.testGateway;
    // Every start fetches fresh files on the test gateway.
    Main::serverVersion = launch::RandomUnitText();
  });
  arm(btn_google.get(), [](HttpView& v) {
    v.chosen(4, 2005);
    AppConst::SetOverseasHttpAddress();
  });
}
