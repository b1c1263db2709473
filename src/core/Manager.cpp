// Base: cached manager references.
#include "core/Manager.h"

#include "core/Controller.h"
#include "core/Facade.h"

// Fetched on first use, then kept as a raw pointer for this object's lifetime.
AppFacade& Base::facade() {
  if (!m_Facade) m_Facade = &AppFacade::Instance();
  return *m_Facade;
}

void Base::RegisterMessage(IView* view, const std::vector<std::string>& messages) {
  if (messages.empty()) return;
  Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& messages) {
  if (messages.empty()) return;
  Controller::Instance().RemoveViewCommand(view, messages);
}

// A subclass that overrides OnDestroy has to call this one, or the controller is not told to
// forget the view.
void View::OnDestroy() { Controller::Instance().ForgetView(this); }
