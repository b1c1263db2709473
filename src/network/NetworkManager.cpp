// The network manager: the locked event queue and its per-frame delivery,
// forwarding to the selected client, the HTTP request routine and the
// per-command statistics.
#include "network/NetworkManager.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/Application.h"
#include "engine/FrameWake.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/StateReset.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/ScriptCall.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "network/MsgpackJson.h"
#include "network/SocketClient.h"
#include "network/WebSocketClient.h"

namespace {

// One queued pair, or main-thread work of a client (then `action` is set).
struct QueuedEvent {
  int event = 0;
  std::string text;
  std::function<void()> action;
};

// Namespace scope: built before main, so it outlives the completion thread
// (which is stopped by an exit handler registered later).
// A reader paused until the queue holds at most `budget` bytes.
struct RoomWaiter {
  size_t budget;
  std::function<void()> resume;
};

struct Shared {
  std::recursive_mutex lock;
  std::condition_variable_any queued;  // something joined `events`
  std::deque<QueuedEvent> events;
  // QueuedEvent's cost summed over `events`; written under the lock, read
  // without it by a reader asking whether it may read on, so that check never
  // waits for a frame's delivery.
  std::atomic<size_t> queuedBytes = 0;
  size_t peakQueuedBytes = 0;
  std::vector<RoomWaiter> roomWaiters;
  size_t readerPauses = 0;
  bool delivering = false;
  // Shared so a drain keeps the handler it is calling alive while a script
  // replaces or clears it.
  std::shared_ptr<const NetworkManager::NetworkHandler> handler;
  NetworkManager::ScriptCaller caller;
  NetSettings clientSettings;
};
Shared g_shared;

// What one queued entry holds in memory, as the receive budget counts it.
size_t entryCost(const QueuedEvent& e) { return sizeof(QueuedEvent) + e.text.size(); }

// Under the lock: an entry joined the queue.
void countQueued(const QueuedEvent& e) {
  g_shared.queuedBytes += entryCost(e);
  g_shared.peakQueuedBytes = std::max(g_shared.peakQueuedBytes, g_shared.queuedBytes.load());
}

// Under the lock: resumes the paused readers whose budget the queue is back within.
void resumeReaders() {
  auto& waiters = g_shared.roomWaiters;
  for (size_t i = 0; i < waiters.size();) {
    if (g_shared.queuedBytes > waiters[i].budget) {
      ++i;
      continue;
    }
    std::function<void()> resume = std::move(waiters[i].resume);
    waiters.erase(waiters.begin() + static_cast<std::ptrdiff_t>(i));
    resume();
  }
}

constexpr std::string_view kReceivedPrefix = " 接收消息 <<----- ";

NetworkManager* g_instance = nullptr;
std::unique_ptr<std::map<int, int>> g_cmdByteLen;
std::unique_ptr<std::map<int, int>> g_cmdCallCount;

std::string absoluteUrl(const std::string& address) {
  return address.starts_with("http://") || address.starts_with("https://") ? address : AppConst::HttpAddress + address;
}

}  // namespace

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() {
  if (serviceAdded_) engine::Engine::instance().removeFrameService(this);
  if (g_instance == this) g_instance = nullptr;
}

NetworkManager* NetworkManager::Instance() { return g_instance; }

// ---- the event queue ----

namespace {
// Under the lock: one entry joins the queue. Whether the frame loop is to
// be woken for it: not from inside the drain, which takes it up at once.
bool push(QueuedEvent&& e) {
  g_shared.events.push_back(std::move(e));
  countQueued(g_shared.events.back());
  g_shared.queued.notify_all();
  return !g_shared.delivering;
}
}  // namespace

void NetworkManager::AddEvent(int event, std::string text) {
  bool wake;
  {
    std::lock_guard lock(g_shared.lock);
    wake = push(QueuedEvent{event, std::move(text), {}});
  }
  // A message the server pushed unasked brings the next frame now, not at
  // the end of the one the loop is sleeping out.
  if (wake) engine::FrameWake::signal();
}

void NetworkManager::QueueAction(std::function<void()> action) {
  if (!action) return;
  bool wake;
  {
    std::lock_guard lock(g_shared.lock);
    wake = push(QueuedEvent{0, {}, std::move(action)});
  }
  if (wake) engine::FrameWake::signal();
}

size_t NetworkManager::AddEventsWithin(std::vector<std::pair<int, std::string>>& events, size_t from, size_t budget) {
  size_t i = from;
  bool wake = false;
  {
    std::lock_guard lock(g_shared.lock);
    for (; i < events.size(); ++i) {
      if (budget != 0 && g_shared.queuedBytes > budget) break;
      wake = push(QueuedEvent{events[i].first, std::move(events[i].second), {}}) || wake;
    }
  }
  if (wake) engine::FrameWake::signal();
  return i;
}

bool NetworkManager::WhenRoom(size_t budget, std::function<void()> resume) {
  if (budget == 0 || g_shared.queuedBytes <= budget) return false;
  std::lock_guard lock(g_shared.lock);
  if (g_shared.queuedBytes <= budget) return false;
  ++g_shared.readerPauses;
  g_shared.roomWaiters.push_back(RoomWaiter{budget, std::move(resume)});
  return true;
}

size_t NetworkManager::QueuedBytes() {
  std::lock_guard lock(g_shared.lock);
  return g_shared.queuedBytes;
}

size_t NetworkManager::PeakQueuedBytes() {
  std::lock_guard lock(g_shared.lock);
  return g_shared.peakQueuedBytes;
}

size_t NetworkManager::ReaderPauses() {
  std::lock_guard lock(g_shared.lock);
  return g_shared.readerPauses;
}

size_t NetworkManager::QueuedCost(size_t textBytes) { return sizeof(QueuedEvent) + textBytes; }

std::recursive_mutex& NetworkManager::LockObject() { return g_shared.lock; }

void NetworkManager::DeliverEvents() {
  // The lock stays taken while the scripts run: what they queue joins this
  // loop; what other threads queue waits for the next frame.
  std::lock_guard lock(g_shared.lock);
  if (g_shared.delivering) return;  // a script that re-enters delivery
  g_shared.delivering = true;
  // The handler is taken again only when a script has replaced it.
  std::shared_ptr<const NetworkHandler> handler = g_shared.handler;
  std::string line(kReceivedPrefix);  // the log line's buffer, kept for the drain
  while (!g_shared.events.empty()) {
    QueuedEvent item = std::move(g_shared.events.front());
    g_shared.events.pop_front();
    g_shared.queuedBytes -= entryCost(item);
    if (!g_shared.roomWaiters.empty()) resumeReaders();
    try {
      if (item.action) {
        item.action();
        continue;
      }
      if (item.event != kUnloggedEvent) {
        char number[12];
        char* end = std::to_chars(number, number + sizeof number, item.event).ptr;
        line.resize(kReceivedPrefix.size());
        line.append(number, static_cast<size_t>(end - number));
        HostLog::Log(line);
      }
      if (handler != g_shared.handler) handler = g_shared.handler;
      if (!handler) continue;
      (*handler)(item.event, std::move(item.text));
      if (item.event == 101) engine::Milestones::reach(engine::kConnectedMilestone);
    } catch (const std::exception& e) {
      HostLog::LogError("Network.OnSocket " + std::to_string(item.event) + " failed: " + e.what());
    } catch (...) {
      HostLog::LogError("Network.OnSocket " + std::to_string(item.event) + " failed");
    }
  }
  g_shared.delivering = false;
}

bool NetworkManager::expectsHandOver() const {
  {
    std::lock_guard lock(g_shared.lock);
    if (!g_shared.events.empty()) return false;
  }
  return (socket && socket->awaitingServer()) || (_webSocket && _webSocket->awaitingServer());
}

void NetworkManager::waitForHandOver(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(g_shared.lock);
  g_shared.queued.wait_until(lock, deadline, [] { return !g_shared.events.empty(); });
}

size_t NetworkManager::QueuedCount() {
  std::lock_guard lock(g_shared.lock);
  return g_shared.events.size();
}

void NetworkManager::SetNetworkHandler(NetworkHandler handler) {
  auto held = handler ? std::make_shared<const NetworkHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(g_shared.lock);
  g_shared.handler = std::move(held);
}

void NetworkManager::SetScriptCaller(ScriptCaller caller) { g_shared.caller = std::move(caller); }

void NetworkManager::SetClientSettings(const NetSettings& settings) { g_shared.clientSettings = settings; }

void NetworkManager::reset() {
  std::lock_guard lock(g_shared.lock);
  g_shared.events.clear();
  g_shared.queuedBytes = 0;
  g_shared.peakQueuedBytes = 0;
  g_shared.readerPauses = 0;
  resumeReaders();
  g_shared.handler = nullptr;
  g_shared.caller = nullptr;
  g_shared.clientSettings = NetSettings{};
  g_cmdByteLen.reset();
  g_cmdCallCount.reset();
}

const engine::StateReset sharedReset(&NetworkManager::reset);

// ---- lifecycle ----

void NetworkManager::Awake() {
  g_instance = this;
  SocketClient().OnRegister();
  engine::Engine::instance().addFrameService(this);
  serviceAdded_ = true;
}

void NetworkManager::OnDestroy() {
  if (useWebSocket) {
    if (_webSocket) _webSocket->Close();
  } else {
    SocketClient().OnRemove();
  }
  HostLog::Log("~NetworkManager was destroy");
  if (serviceAdded_) engine::Engine::instance().removeFrameService(this);
  serviceAdded_ = false;
  if (g_instance == this) g_instance = nullptr;
}

::SocketClient& NetworkManager::SocketClient() {
  if (!socket) socket = std::make_unique<::SocketClient>(g_shared.clientSettings);
  return *socket;
}

::WebSocketClient& NetworkManager::webSocketClient() {
  if (!_webSocket) _webSocket = std::make_unique<::WebSocketClient>(g_shared.clientSettings);
  return *_webSocket;
}

// ---- script calls ----

std::optional<ScriptArgs> NetworkManager::CallMethod(const std::string& function, const ScriptArgs& args) {
  if (g_shared.caller) return g_shared.caller(function, args);
  return ScriptCall::CallMethod("Network", function, args);
}

void NetworkManager::OnInit() { CallMethod("Start"); }


// ---- forwarding ----

void NetworkManager::SendConnect() {
  if (useWebSocket) {
    webSocketClient().Connect();
    return;
  }
  SocketClient().SendConnect();
  CMD_BYTE_LEN().clear();
  CMD_CALL_COUNT().clear();
}

void NetworkManager::SendMsgPack(const std::string& json) {
  if (useWebSocket) {
    webSocketClient().SendMsgPack(json);
  } else {
    SocketClient().SendMsgPack(json);
  }
}

std::optional<std::vector<std::string>> NetworkManager::GetUnBackMsgs() {
  std::vector<std::string> texts = useWebSocket ? webSocketClient().GetUnBackMsgs() : SocketClient().GetUnBackMsgs();
  if (texts.empty()) return std::nullopt;
  return texts;
}

void NetworkManager::CloseConnect() {
  if (useWebSocket) {
    webSocketClient().Close();
  } else {
    SocketClient().Close();
  }
}

void NetworkManager::SetConnectCall(std::function<void()> callback) { SocketClient().connectCall = std::move(callback); }

// ---- HTTP ----

NetworkManager::HttpPlan NetworkManager::PlanHttp(const std::string& address, const std::string& paramJson, bool get) {
  HttpPlan plan;
  plan.url = absoluteUrl(address);
  std::vector<MsgpackJson::Field> fields;
  if (!paramJson.empty()) fields = MsgpackJson::TextFields(paramJson);
  if (get) {
    if (!paramJson.empty()) {
      std::string query = "?";
      for (const auto& field : fields) {
        query += engine::WebRequest::EscapeURL(field.key) + "=" + engine::WebRequest::EscapeURL(field.text) + "&";
      }
      query.pop_back();
      plan.url += query;
    }
  } else {
    for (auto& field : fields) plan.form.emplace_back(std::move(field.key), std::move(field.text));
  }
  return plan;
}

void NetworkManager::ReqHttp(const std::string& address, int cmd, const std::string& paramJson, bool get) {
  StartCoroutine(send(address, cmd, paramJson, get));
}

engine::Routine NetworkManager::send(std::string address, int cmd, std::string paramJson, bool get) {
  std::unique_ptr<engine::WebRequest> request;
  try {
    HttpPlan plan = PlanHttp(address, paramJson, get);
    if (get) {
      HostLog::Log("http_get:" + plan.url);
      request = engine::WebRequest::Get(plan.url);
    } else {
      HostLog::Log("http_pos:" + plan.url);
      request = engine::WebRequest::Post(plan.url, plan.form);
    }
  } catch (const std::exception& e) {
    HostLog::LogError(std::to_string(cmd) + " _ " + e.what());
    co_return;
  }
  request->SendWebRequest();
  co_await request;
  if (!request->error().empty()) {
    HostLog::LogError(std::to_string(cmd) + " _ " + request->error());
    co_return;
  }
  const std::vector<uint8_t>& body = request->downloadHandler().data();
  std::string text;
  try {
    text = MsgpackJson::ToJson(body.data(), body.size());
  } catch (const std::exception& e) {
    HostLog::LogError(std::to_string(cmd) + " _ " + e.what());
    co_return;
  }
  if (cmd != 0) AddEvent(cmd, text);
  HostLog::Log("Http_data:" + text);
}

// ---- the reconnect log tick ----

void NetworkManager::ReConnectTick() { StartCoroutine(ReConnectAfter(kReConnectSeconds)); }

engine::Routine NetworkManager::ReConnectAfter(double seconds) {
  co_await engine::WaitForSeconds(seconds);
  ReConnect();
}

void NetworkManager::ReConnect() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.7g", engine::Time::time());
  HostLog::LogFormat("Timer3 is up !!! time=${0}", {seconds});
  ReConnectTick();
}

// ---- statistics ----

std::map<int, int>& NetworkManager::CMD_BYTE_LEN() {
  if (!g_cmdByteLen) g_cmdByteLen = std::make_unique<std::map<int, int>>();
  return *g_cmdByteLen;
}

std::map<int, int>& NetworkManager::CMD_CALL_COUNT() {
  if (!g_cmdCallCount) g_cmdCallCount = std::make_unique<std::map<int, int>>();
  return *g_cmdCallCount;
}

namespace {
// Counters saturate: a script may report any length.
void addSaturating(int& total, int64_t amount) {
  const int64_t sum = static_cast<int64_t>(total) + amount;
  total = static_cast<int>(std::clamp<int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

void NetworkManager::DoWriteCmdLen(int cmd, int len) {
  if (cmd == 0) return;
  addSaturating(CMD_BYTE_LEN()[cmd], len);
}

void NetworkManager::DoWriteCmdCount(int cmd) {
  if (cmd == 0) return;
  addSaturating(CMD_CALL_COUNT()[cmd], 1);
}
