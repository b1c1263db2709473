// The network manager and the byte readers as scripts use them: statistics,
// the unanswered list, events queued from inside Network.OnSocket, the
// "connected" milestone, HTTP requests against a loopback server, the
// clients behind the manager, and base-data tables read through DataBuffer.
#include <utility>  // before Asio: its awaitable.hpp needs std::exchange
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Milestones.h"
#include "startup/ScriptBindings.h"
#include "lua_fixture.h"
#include "network/DataBuffer.h"
#include "network/NetIo.h"
#include "network/NetworkManager.h"
#include "core/HostLog.h"

namespace {

using luatest::LuaFixture;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Shared setup for the tests below: a Lua state with the bindings registered, one NetworkManager
// on a game object, and a global Lua table seen that records each event Network.OnSocket receives.
// Tests queue events or start requests, step frames so the manager delivers them, and then check
// seen from Lua. As seen is global, it outlives the chunk that filled it, so separate run calls
// can share it.
class NetBindings : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    NetworkManager::reset();
    engine::Milestones::reset();
    lua::RegisterAll(*state);
    manager = engine::GameObject::Create("GameManager")->AddComponent<NetworkManager>();
    // What the Lua host installs: every event goes to Network.OnSocket.
    NetworkManager::SetNetworkHandler([this](int event, const std::string& text) {
      // The function is looked up by name at each call, so a test may replace Network.OnSocket
      // from Lua without installing a new handler. The lambda captures the fixture, so it must not
      // be called once the fixture is gone.
      state->CallFunction("Network.OnSocket", {lua::Value(event), lua::Value(text)});
    });
    run(R"(
      seen = {}
      Network = {}
      function Network.OnSocket(event, text) seen[#seen + 1] = {event = event, text = text} end
      net = NetworkManager.Instance
    )");
  }

  void TearDown() override {
    // The base class is torn down last because the handler installed in SetUp calls into the Lua
    // state; objects, network work and the manager's static state go before it.
    engine::Engine::instance().reset();
    netio::Drain();
    NetworkManager::reset();
    LuaFixture::TearDown();
  }

  // Steps frames, 1 ms of real time apart, until the snippet is true; false after ~5 s.
  bool stepUntil(const std::string& condition) {
    // The sleep gives sockets and server threads real time to make progress, which stepping frames
    // alone would not. One frame is stepped before the first check, even if the condition already
    // holds. A snippet that raises an error or yields something other than a boolean counts as not
    // yet true, so a typing mistake in it shows up as a timeout.
    for (int i = 0; i < 5000; ++i) {
      step();
      auto r = state->DoString("return " + condition, "=condition");
      if (r && !r->empty() && (*r)[0].is<bool>() && *(*r)[0].get<bool>()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Borrowed from the game object made in SetUp. It must not be used after a test destroys that
  // object.
  NetworkManager* manager = nullptr;
};

TEST_F(NetBindings, StatisticsMapsCountPerCommandAndIgnoreCommandZero) {
  // next(t) == nil is Lua's test for an empty table. Two writes of 10 for command 5 must add up to
  // 20 rather than overwrite each other, and the counts of commands 5 and 6 must stay apart.
  run(R"(
    local N = NetworkManager
    N.DoWriteCmdCount(0)
    N.DoWriteCmdLen(0, 7)
    assert(next(N.CMD_CALL_COUNT) == nil and next(N.CMD_BYTE_LEN) == nil, "command 0 must change nothing")
    N.DoWriteCmdLen(5, 10)
    N.DoWriteCmdLen(5, 10)
    N.DoWriteCmdCount(5)
    N.DoWriteCmdCount(5)
    N.DoWriteCmdCount(6)
    assert(N.CMD_BYTE_LEN[5] == 20, "byte total " .. tostring(N.CMD_BYTE_LEN[5]))
    assert(N.CMD_CALL_COUNT[5] == 2 and N.CMD_CALL_COUNT[6] == 1)
  )");
}

TEST_F(NetBindings, SendConnectEmptiesTheMapsOnTcpOnly) {
  // A closed loopback port: the connection fails quietly either way.
  struct Case {
    const char* what;
    bool websocket;
    bool emptied;
  };
  const Case cases[] = {{"tcp", false, true}, {"websocket", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The TCP case takes a bare host plus SocketPort, the websocket case a full ws address. Both
    // maps are filled first and looked at straight after SendConnect with no frame in between, so
    // the emptying has to happen inside the call itself.
    run(std::string("AppConst.SocketAddress = ") + (c.websocket ? "'ws://127.0.0.1:1'" : "'127.0.0.1'") +
        "\nAppConst.SocketPort = 1\nnet:SetWebSocketEnable(" + (c.websocket ? "true" : "false") + ")" + R"(
      NetworkManager.DoWriteCmdLen(5, 10)
      NetworkManager.DoWriteCmdCount(5)
      net:SendConnect()
      emptied = next(NetworkManager.CMD_BYTE_LEN) == nil and next(NetworkManager.CMD_CALL_COUNT) == nil
    )");
    auto r = state->DoString("return emptied");
    ASSERT_TRUE(r && !r->empty());
    EXPECT_EQ(*(*r)[0].get<bool>(), c.emptied);
    // Closes this case's connection before the next case switches the transport.
    run("net:CloseConnect()");
  }
}

TEST_F(NetBindings, UnansweredRequestsAreNilWhenNoneWait) {
  // With nothing waiting the result is nil, not an empty table, so scripts must test for nil
  // before taking its length. A waiting message comes back as the exact text that was sent. The
  // pcall lines pass net explicitly because they call the method as a plain function.
  run(R"(
    assert(net:GetUnBackMsgs() == nil, "nothing sent yet")
    -- Not logged in: dropped without a trace.
    net:SendMsgPack('{"c":10001,"n":3}')
    assert(net:GetUnBackMsgs() == nil, "dropped while logged out")
    AppConst.loggedIn = true
    -- 10229 is sent but never waits for an answer.
    net:SendMsgPack('{"c":10229}')
    assert(net:GetUnBackMsgs() == nil, "10229 is not listed")
    net:SendMsgPack('{"c":10001,"n":3}')
    local waiting = net:GetUnBackMsgs()
    assert(#waiting == 1 and waiting[1] == '{"c":10001,"n":3}', tostring(waiting and waiting[1]))
    assert(net.SocketClient:GetUnBackMsgs()[1] == waiting[1], "the manager forwards to the TCP client")
    local ok, err = pcall(net.SendMsgPack, net, '{"n":1}')
    assert(not ok, "a message without c is an error to the script")
    ok = pcall(net.SendMsgPack, net, '[1,2]')
    assert(not ok, "a message that is no object is an error to the script")
  )");
}

TEST_F(NetBindings, EventsQueuedInsideOnSocketArriveInTheSameFrame) {
  // The replacement handler queues event 2 while event 1 is being delivered, and the single step
  // below must deliver both, in that order. The check on event == 1 keeps event 2 from queuing yet
  // another.
  run(R"(
    function Network.OnSocket(event, text)
      seen[#seen + 1] = {event = event, text = text}
      if event == 1 then NetworkManager.AddEvent(2, "again") end
    end
    NetworkManager.AddEvent(1, "first")
  )");
  step();
  run(R"(
    assert(#seen == 2, "delivered " .. #seen)
    assert(seen[1].event == 1 and seen[1].text == "first")
    assert(seen[2].event == 2 and seen[2].text == "again")
  )");
}

TEST_F(NetBindings, ConnectedIsReachedOnceEvent101ReachesTheScripts) {
  // Without a handler the event is lost, and nothing was connected for the scripts.
  NetworkManager::SetNetworkHandler(nullptr);
  // This event is used up by the next step while no handler is set. Installing the handler
  // afterwards must not bring it back or mark the milestone.
  run("NetworkManager.AddEvent(101, '')");
  step();
  EXPECT_FALSE(engine::Milestones::reached(engine::kConnectedMilestone));
  NetworkManager::SetNetworkHandler([this](int event, const std::string& text) {
    state->CallFunction("Network.OnSocket", {lua::Value(event), lua::Value(text)});
  });
  // Neighbouring event numbers do reach the scripts here, yet must leave the milestone unreached.
  run("NetworkManager.AddEvent(100, '') NetworkManager.AddEvent(102, '')");
  step();
  EXPECT_FALSE(engine::Milestones::reached(engine::kConnectedMilestone));
  run("NetworkManager.AddEvent(101, '')");
  step();
  EXPECT_TRUE(engine::Milestones::reached(engine::kConnectedMilestone));
  run("assert(seen[#seen].event == 101)");
}

// A loopback HTTP server (Beast) answering every request with the
// MessagePack map {"r":"ok"}, one connection at a time.
class HttpServer {
 public:
  // Port 0 lets the system pick a free port, which port() reports. The first accept is queued
  // before the thread starts, because io_context::run returns at once when it has no work.
  HttpServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HttpServer() {
    // Stopping the context ends run() after the current handler returns, and the join makes sure
    // the thread no longer touches the members when they are destroyed.
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void accept() {
    // serve() is synchronous and the next accept is queued after it returns, which is what limits
    // the server to one connection at a time. An accept error queues nothing further, so run()
    // then ends.
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(socket);
      accept();
    });
  }
  void serve(tcp::socket& socket) {
    // A client that never sends cannot hold the server past two seconds.
    timeval timeout{2, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    boost::system::error_code ec;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    {
      // The request is recorded before the answer is written, so a test that has received the
      // answer is sure to find its request in seen(). The lock is needed because the test reads
      // from another thread.
      std::lock_guard lock(mutex_);
      seen_.push_back(std::string(req.method_string()) + " " + std::string(req.target()) +
                      (req.body().empty() ? "" : " " + req.body()));
    }
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/x-msgpack");
    // 0x81 opens a map of one pair, 0xA1 a one-byte string and 0xA2 a two-byte string, so the body
    // is six bytes long.
    res.body() = std::string("\x81\xA1r\xA2ok", 6);
    // Each connection carries one request: the client is told not to reuse it, and prepare_payload
    // sets the content length.
    res.keep_alive(false);
    res.prepare_payload();
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(NetBindings, ReqHttpRequestsAndQueuesTheAnswerUnderItsCommand) {
  HttpServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  AppConst::HttpAddress = base;
  struct Case {
    const char* what;
    std::string call;
    std::string request;  // as the server saw it
  };
  // The last argument chooses GET when true and POST when false. For GET the JSON parameters
  // become the query, so {"a":1,"b":"x"} arrives as ?a=1&b=x; for POST the same form goes into the
  // body, with a space sent as %20.
  const Case cases[] = {
      {"GET, relative address", R"(net:ReqHttp("/api/user", 7001, '{"a":1,"b":"x"}', true))",
       "GET /api/user?a=1&b=x"},
      {"GET, absolute address, no parameters", "net:ReqHttp('" + base + "/abs', 7001, nil, true)", "GET /abs"},
      {"POST form, as the routine itself", R"(net:send("/form", 7001, '{"a":1,"b":"x y"}', false))",
       "POST /form a=1&b=x%20y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing seen for each case makes the wait below end on this case's answer, not an earlier
    // one.
    run("seen = {}\n" + c.call);
    ASSERT_TRUE(stepUntil("#seen > 0"));
    // The server answers in MessagePack, but the event carries the same map as JSON text.
    run(R"(assert(seen[1].event == 7001 and seen[1].text == '{"r":"ok"}', seen[1].text))");
    auto requests = server.seen();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), c.request);
  }
}

TEST_F(NetBindings, ReqHttpWithCommandZeroLogsTheAnswerButQueuesNothing) {
  HttpServer server;
  AppConst::HttpAddress = "http://127.0.0.1:" + std::to_string(server.port());
  HostLog::EnableLog = true;
  // Clearing the log keeps an older line from satisfying the wait. The log is the sign to wait for
  // here, since command 0 delivers no event that stepUntil could look for.
  log.clear();
  run(R"(seen = {} net:ReqHttp("/quiet", 0, '{"a":1}', true))");
  bool logged = false;
  for (int i = 0; i < 5000 && !logged; ++i) {
    step();
    logged = log.contains("Http_data:{\"r\":\"ok\"}");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(logged);
  // A few more frames give a wrongly queued event the chance to show up before its absence is
  // checked.
  step(3);
  run("assert(#seen == 0, 'command 0 queued an event')");
  EXPECT_EQ(NetworkManager::QueuedCount(), 0u);
}

TEST_F(NetBindings, TheConnectCallbackRunsAfterEvent101ReachedTheScripts) {
  // A loopback server that only accepts.
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket peer(io);
  acceptor.async_accept(peer, [](boost::system::error_code) {});
  // The run has a time limit so the thread ends even if no client connects. Once the one accept
  // has completed there is no work left and it returns early, while peer keeps the connection open
  // until the test ends.
  std::thread server([&io] { io.run_for(std::chrono::seconds(10)); });
  run("AppConst.SocketAddress = '127.0.0.1'\nAppConst.SocketPort = " + std::to_string(acceptor.local_endpoint().port()) + R"(
    calls = 0
    net:SetConnectCall(function() calls = calls + 1; seenWhenCalled = #seen end)
    net:SendConnect()
  )");
  const bool called = stepUntil("calls > 0");
  // The thread is joined before the assertion: ASSERT_TRUE returns from the test on failure, and
  // destroying a thread that is still joinable terminates the program.
  io.stop();
  server.join();
  ASSERT_TRUE(called);
  // seenWhenCalled is the number of events recorded when the callback ran, so seen[seenWhenCalled]
  // is the latest one at that moment and must be 101. CloseConnect clears AppConst.loggedIn at
  // once, without another frame.
  run(R"(
    assert(calls == 1)
    assert(seenWhenCalled >= 1 and seen[seenWhenCalled].event == 101, "101 first, then the callback")
    assert(AppConst.loggedIn)
    net:SetConnectCall(nil)
    net:CloseConnect()
    assert(not AppConst.loggedIn)
  )");
}

TEST_F(NetBindings, ClientsKeptByScriptsRefuseWorkOnceTheManagerIsGone) {
  // sc is a global on purpose: the later chunk needs the same client object after the manager has
  // been destroyed.
  run(R"(
    sc = net.SocketClient
    local host, family = sc:GetIPType("game.example")
    assert(host == "game.example" and family == "InterNetwork", family)
    assert(net:GetIPv6("h") == "h&&ipv4")
  )");
  // The step after Destroy lets the removal take effect before the script looks again.
  engine::Destroy(&manager->gameObject());
  step();
  run(R"(
    assert(NetworkManager.Instance == nil)
    local ok, err = pcall(sc.Close, sc)
    assert(not ok and string.find(err, "destroyed NetworkManager"), tostring(err))
  )");
}

TEST_F(NetBindings, DataBufferReadsBigEndianWhereTheReaderOverridesIt) {
  // Each bytes entry is Lua source with its quotes and decimal escapes, which Lua decodes itself.
  // The zero bytes therefore never stand in the C++ string, where they would cut it short.
  struct Case {
    const char* bytes;  // a Lua string literal
    const char* check;  // reads through `r`, true when right
  };
  // The byte order differs by method. Bytes 1, 2 give 1 * 256 + 2 = 258 from ReadInt16 but 1 + 2 *
  // 256 = 513 from ReadUInt16. Likewise 63, 128, 0, 0 is 0x3F800000, or 1.0, for ReadFloat, while
  // ReadSingle takes it reversed as 0x0000803F, a tiny positive number. ReadString takes a
  // two-byte big-endian length first, and ReadChars returns what is left when fewer characters
  // remain than asked for.
  const Case cases[] = {
      {R"("\0\0\1\2")", "r:ReadInt32() == 258"},
      {R"("\1\2")", "r:ReadUInt16() == 513"},
      {R"("\1\2")", "r:ReadInt16() == 258"},
      {R"("\63\128\0\0")", "r:ReadFloat() == 1.0"},
      {R"("\63\128\0\0")", "(function(v) return v > 0 and v < 1e-30 end)(r:ReadSingle())"},
      {R"("\0\3abc")", "r:ReadString() == 'abc'"},
      {R"("\255\255\255\255")", "r:ReadInt32() == -1"},
      {R"("\255\255\255\255")", "r:ReadUInt32() == 4294967295"},
      {R"("\1\0\2")", "r:ReadBoolean() == true and r:ReadBoolean() == false and r:ReadByte() == 2"},
      {R"("\0\0\0\0\0\0\1\0")", "r:ReadInt64() == 256"},
      {R"("abc")", "r:ReadBytes(2) == 'ab' and r:ReadChars(5) == 'c'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    run(std::string("local b = DataBuffer.New(") + c.bytes + ")\nlocal r = b.reader\nassert(" + c.check + ")");
  }
}

TEST_F(NetBindings, ReadsPastTheEndAndAfterCloseAreScriptErrors) {
  // Three bytes are too few for ReadInt32, and the ReadByte after it still gets the first byte.
  // The length bytes 255, 255 read as -1 and must be refused. Close clears the buffer's own
  // fields, but a script may still hold the reader in a local, so that reader has to raise an
  // error itself.
  run(R"(
    local b = DataBuffer.New("\0\0\1")
    local r = b.reader
    local ok, err = pcall(r.ReadInt32, r)
    assert(not ok and string.find(err, "end of the stream"), tostring(err))
    assert(b.stream.Position == 0, "a failed read consumes nothing")
    assert(r:ReadByte() == 0)
    local negative = DataBuffer.New("\255\255a").reader
    assert(not pcall(negative.ReadString, negative), "a negative string length")
    b:Close()
    assert(b.reader == nil and b.stream == nil)
    ok, err = pcall(r.ReadByte, r)
    assert(not ok and string.find(err, "closed"), tostring(err))
  )");
}

TEST_F(NetBindings, CreateTableReadsTheHostsBuffer) {
  // The host's hand-over of one base-data table: two rows of (id, name).
  const std::vector<uint8_t> hero = {0, 0, 0, 2, 0, 0, 0, 101, 0, 4, 'A', 'r', 'i', 'c',
                                     0, 0, 0, 102, 0, 4, 'B', 'r', 'y', 'n'};
  // Lua evaluates the loop limit once, so the row count is read a single time, ahead of the rows.
  // The id goes into a local first because Lua does not define the evaluation order within an
  // assignment, and the reads must follow the byte order.
  run(R"(
    Game = {tables = {}}
    function Game.CreateTable(name, buffer)
      local r = buffer.reader
      local rows = {}
      for _ = 1, r:ReadInt32() do
        local id = r:ReadInt32()
        rows[id] = r:ReadString()
      end
      buffer:Close()
      Game.tables[name] = rows
    end
  )");
  // The test keeps its own shared pointer so that it can check, after the call, that the script's
  // Close cleared the reader.
  auto buffer = std::make_shared<DataBuffer>(hero);
  ASSERT_TRUE(state->CallFunction("Game.CreateTable", {lua::Value("hero"), lua::Boxed::of(buffer)}));
  run("assert(Game.tables.hero[101] == 'Aric' and Game.tables.hero[102] == 'Bryn')");
  EXPECT_EQ(buffer->reader, nullptr);
}

TEST_F(NetBindings, ByteBufferRoundTripsThroughTheReaders) {
  // The accented letter takes two bytes in UTF-8, so the string is six bytes long and its length
  // must count bytes; a count of five would leave one byte behind and spoil the short after it.
  // 258 is bytes 1, 2, which swapped would read as 513. The three reads use up the whole buffer,
  // so one more must fail.
  run(R"(
    local w = ByteBuffer.New()
    w:WriteInt(-2)
    w:WriteString("héllo")
    w:WriteShort(258)
    local r = DataBuffer.New(w:ToBytes()).reader
    assert(r:ReadInt32() == -2)
    assert(r:ReadString() == "héllo")
    assert(r:ReadInt16() == 258)
    local back = ByteBuffer.New(w:ToBytes())
    assert(back:ReadInt() == -2 and back:ReadString() == "héllo" and back:ReadShort() == 258)
    assert(not pcall(back.ReadByte, back), "reading past the end")
  )");
}

}  // namespace
