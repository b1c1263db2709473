// The crash reporter stand-in.
#include "platform/AnalyticsCrash.h"

#include <exception>
#include <typeinfo>

#include "engine/StateReset.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "platform/Analytics.h"

namespace {
// Keeps one process-wide reporter state and a terminate handler that turns an uncaught exception
// into an analytics record. StartFromMeta sets the order: initialise with the id, then install the
// handler. When the process terminates, the handler works out a reason, records it through
// ReportCrash and passes on to the handler it replaced.
struct KrasoState {
  bool inited = false;
  bool handler = false;
  std::string appId;
  std::terminate_handler previous = nullptr;
};
KrasoState& kraso() {
  static KrasoState k;
  return k;
}

[[noreturn]] void onTerminate() {
  std::string reason = "terminate";
  // Null when terminate was called with no exception being handled; the reason then stays
  // "terminate".
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      reason = std::string("uncaught ") + typeid(e).name() + ": " + e.what();
    } catch (...) {
      reason = "uncaught exception";
    }
  }
  // Recorded before the previous handler runs, because a terminate handler is not expected to
  // return.
  Kraso::ReportCrash(reason);
  if (std::terminate_handler previous = kraso().previous) previous();
  std::abort();
}
}  // namespace

void Kraso::StartFromMeta() {
  const std::string id = AppConst::GetMetaValueString("kraso_app_id");
  HostLog::Log("InitKrasoSDK" + id);
  if (id.empty()) return;
  AppConst::boolKrasoInited = true;
  Init(id);
  EnableExceptionHandler();
}

void Kraso::Init(const std::string& appId) {
  kraso().inited = true;
  kraso().appId = appId;
  AnalyticsLog::record("kraso", "init", {{"appId", appId}});
}

void Kraso::EnableExceptionHandler() {
  // A second install would save onTerminate as its own predecessor, and the handler would then
  // call itself without end.
  if (kraso().handler) return;
  kraso().handler = true;
  kraso().previous = std::set_terminate(onTerminate);
  AnalyticsLog::record("kraso", "enableExceptionHandler");
}

bool Kraso::inited() { return kraso().inited; }
bool Kraso::handlerEnabled() { return kraso().handler; }
const std::string& Kraso::appId() { return kraso().appId; }

void Kraso::ReportCrash(const std::string& reason) {
  AnalyticsLog::record("kraso", "crash", {{"reason", reason}});
}

void Kraso::reset() {
  // Must come before the state is cleared, which drops the saved handler.
  if (kraso().handler) std::set_terminate(kraso().previous);
  kraso() = KrasoState{};
}

const engine::StateReset krasoReset(&Kraso::reset);
