// PlayerPrefs over SQLite: one table of (key, type, value) rows.
//
// Durability: write-ahead log with synchronous=FULL, and every Set is its own
// transaction. The game writes a handful of keys at a time (the language at
// start, a counter per download batch) and on a phone it can be killed at any
// moment without a chance to Save, so each Set pays one fsync and is on disk
// when it returns; a Set cut short is rolled back whole on the next open.
#include "engine/Prefs.h"

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/Application.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// These numbers are stored in the type column and repeated in the CHECK of kSchema, so renumbering
// them would make existing rows read back as another type. A getter accepts a row only when it
// carries that getter's own tag: a key set to the integer 3 gives GetFloat its default, not 3.0.
enum ValueType { kInt = 0, kFloat = 1, kString = 2 };

// One connection serves the whole process, and the mutex guards every other field. Functions that
// take a Store& expect the caller to hold the mutex already. It is not recursive, so anything that
// locks it, such as lookup, put or execute, must not be called while it is held.
struct Store {
  std::mutex mutex;
  sqlite3* db = nullptr;
  std::string path;
  bool memory = false;
  bool tried = false;  // an open was attempted (the fallback too); don't retry on every call
};

Store& store() {
  static Store s;
  return s;
}

// Owns a prepared statement for one scope. A failed prepare leaves stmt_ null, which
// sqlite3_finalize accepts, so the destructor needs no check. Where a lock is taken, the statement
// is declared after it and is therefore finalized before the mutex is released.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return stmt_; }
  void bindText(int index, std::string_view text) {
    // The length is passed because a string_view need not end in a zero byte. SQLITE_TRANSIENT
    // makes SQLite take its own copy, so the text may go away before the step.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

bool isCorruption(int rc) {
  // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, which is SQLITE_CORRUPT.
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// The value column has no declared type, so SQLite applies no conversion and the text "12" stays
// text. NOT NULL is spelled out because SQLite otherwise allows NULL in a primary key that is not
// an integer one.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs("
    "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL CHECK(type IN (0, 1, 2)), value)";

// Corrupt is the one result that lets openLocked move the file away. Failed, for example a lock or
// a permission problem, says nothing about the content, so the file stays where it is.
enum class OpenResult { Ok, Corrupt, Failed };

// Runs a statement that returns text rows (pragmas); rows are collected.
int collectRows(sqlite3* db, const char* sql, std::vector<std::string>& rows) {
  Statement st(db, sql);
  if (!st.ok()) return sqlite3_extended_errcode(db);
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    rows.emplace_back(text ? text : "");
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The first line of a check report that names a problem, kept short for the log.
std::string firstProblem(const std::string& report) {
  // Skips banner lines that start with "***" and stops at the first other line. For "*** in
  // database main ***\nPage 3: ..." the result is the "Page 3" line; if there are only banners,
  // the last one is returned. A line of 200 characters is cut to 160 plus "...".
  size_t start = 0;
  std::string line;
  while (start <= report.size()) {
    size_t end = report.find('\n', start);
    line = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.starts_with("***")) break;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (line.size() > 160) line = line.substr(0, 160) + "...";
  return line;
}

OpenResult openFile(const std::string& path, sqlite3** out, std::string& why) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The message belongs to the connection, so it is copied before the close. SQLite may hand back
  // a handle even when the open fails, so that path closes it too; only without a handle does the
  // text come from the code alone.
  auto fail = [&](int code, OpenResult result) {
    why = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    return result;
  };
  if (rc != SQLITE_OK) return fail(rc, OpenResult::Failed);
  sqlite3_extended_result_codes(db, 1);
  // Wait up to two seconds for another connection's lock before a statement gives up with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 2000);

  std::vector<std::string> rows;
  rc = collectRows(db, "PRAGMA quick_check", rows);
  if (rc != SQLITE_OK) return fail(rc, isCorruption(rc) ? OpenResult::Corrupt : OpenResult::Failed);
  if (rows.size() != 1 || rows[0] != "ok") {
    why = "quick_check: " + (rows.empty() ? std::string("no result") : firstProblem(rows[0]));
    sqlite3_close_v2(db);
    return OpenResult::Corrupt;
  }

  rows.clear();
  rc = collectRows(db, "PRAGMA journal_mode=WAL", rows);
  // WAL mode is recorded in the file, but synchronous belongs to the connection and has to be set
  // again at each open.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc, isCorruption(rc) ? OpenResult::Corrupt : OpenResult::Failed);
  *out = db;
  return OpenResult::Ok;
}

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  // UTC in the form of 8 digits, a dash and 6 digits: 15 characters and the terminator, well
  // within the buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Renames the damaged file (and its journal) to "<path>.corrupt-<timestamp>".
bool moveAside(const std::string& path, std::string& aside, std::string& why) {
  std::string base = path + ".corrupt-" + timestamp();
  aside = base;
  std::error_code ec;
  // Two moves within the same second would share a name, so "-1", "-2" and so on up to "-99" are
  // tried until one is free.
  for (int n = 1; fs::exists(aside, ec) && n < 100; ++n) aside = base + "-" + std::to_string(n);
  fs::rename(path, aside, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  // A stale log must never be replayed onto the fresh store: move it along, or drop it.
  for (const char* suffix : {"-wal", "-journal"}) {
    if (!fs::exists(path + suffix, ec)) continue;
    // The suffix goes after the new name because SQLite finds a log by the database name plus
    // "-wal" or "-journal". The damaged file can then still be opened together with its log.
    fs::rename(path + suffix, aside + suffix, ec);
    if (ec) fs::remove(path + suffix, ec);
  }
  // The -shm file is only an index of the write-ahead log that SQLite can rebuild, so it is
  // dropped, not kept.
  fs::remove(path + "-shm", ec);
  return true;
}

// Last resort of openLocked. The memory flag is set even when this fails too; db then stays null,
// reads give defaults and writes return false.
void openMemory(Store& s) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK) {
    s.db = db;
  } else {
    sqlite3_close_v2(db);
  }
  s.memory = true;
}

// Resets the store to its initial state. Clearing tried is what lets the next use open the default
// file.
void closeLocked(Store& s) {
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
  s.path.clear();
  s.memory = false;
  s.tried = false;
}

// Replaces whatever store is open. It ends in one of three states: the file is open, the in-memory
// store is open, or db is null. The path is set before the attempt, so path() names the requested
// file even while the fallback is in use.
void openLocked(Store& s, const std::string& path) {
  closeLocked(s);
  s.tried = true;
  s.path = path;
  const char* fallback = "; preferences are kept in memory for this run";

  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      Log::error("PlayerPrefs: cannot create the folder " + parent.string() + " (" + ec.message() + ")" + fallback);
      openMemory(s);
      return;
    }
  }

  std::string why;
  // On any result but Ok, openFile has closed its connection and left s.db null, so the file is no
  // longer held when it is renamed below.
  OpenResult result = openFile(path, &s.db, why);
  if (result == OpenResult::Ok) return;
  if (result == OpenResult::Failed) {
    Log::error("PlayerPrefs: cannot open " + path + " (" + why + ")" + fallback);
    openMemory(s);
    return;
  }

  std::string aside, moveWhy;
  if (!moveAside(path, aside, moveWhy)) {
    Log::error("PlayerPrefs: " + path + " is corrupt (" + why + ") and cannot be moved aside (" + moveWhy + ")" +
               fallback);
    openMemory(s);
    return;
  }
  std::string freshWhy;
  // A second attempt on the now unused name. It is made only once; a failure here goes to memory
  // and does not move files again.
  if (openFile(path, &s.db, freshWhy) != OpenResult::Ok) {
    Log::error("PlayerPrefs: " + path + " is corrupt (" + why + "); moved it to " + aside +
               " but cannot start a fresh store (" + freshWhy + ")" + fallback);
    openMemory(s);
    return;
  }
  Log::error("PlayerPrefs: " + path + " is corrupt (" + why + "); moved it to " + aside + " and started a fresh store");
}

// The open database, opening it on first use; null only when even memory failed.
sqlite3* ensureOpen(Store& s) {
  // The test is on tried, not on db, so a store that failed to open is neither reopened nor logged
  // again by each later call.
  if (!s.tried) openLocked(s, PlayerPrefs::defaultPath());
  return s.db;
}

// The defaults describe a key that was not found; lookup also returns them when the store is
// unavailable or the read fails.
struct Found {
  bool present = false;
  int type = -1;
};

// Looks the key up; on a row, `read` gets the statement positioned on it.
template <typename Read>
Found lookup(std::string_view key, Read&& read) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  sqlite3* db = ensureOpen(s);
  if (!db) return {};
  Statement st(db, "SELECT type, value FROM prefs WHERE key = ?1");
  if (!st.ok()) {
    Log::error("PlayerPrefs: cannot read " + quoted(key) + " (" + sqlite3_errmsg(db) + ")");
    return {};
  }
  st.bindText(1, key);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) {
    Log::error("PlayerPrefs: cannot read " + quoted(key) + " (" + sqlite3_errmsg(db) + ")");
    return {};
  }
  Found found{true, sqlite3_column_int(st.get(), 0)};
  // The callback runs while the lock is held and the statement is alive, because column pointers
  // end with the statement. It must copy what it needs and must not call back into PlayerPrefs,
  // which would lock the mutex again.
  read(st.get(), found.type);
  return found;
}

// Shared body of the setters: it fills parameters 1 and 2, and `bind` must fill parameter 3. No
// transaction is open, so the single step also commits.
template <typename Bind>
bool put(std::string_view key, int type, Bind&& bind) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  sqlite3* db = ensureOpen(s);
  if (!db) return false;
  // REPLACE swaps the whole row, so type and value change together and a key may change its type
  // from one Set to the next.
  Statement st(db, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)");
  int rc = st.ok() ? SQLITE_OK : sqlite3_extended_errcode(db);
  if (rc == SQLITE_OK) {
    st.bindText(1, key);
    sqlite3_bind_int(st.get(), 2, type);
    bind(st.get());
    rc = sqlite3_step(st.get());
  }
  if (rc != SQLITE_DONE && rc != SQLITE_OK) {
    Log::error("PlayerPrefs: cannot store " + quoted(key) + " (" + sqlite3_errmsg(db) + ")");
    return false;
  }
  return true;
}

// Runs fixed SQL that takes no parameters; `what` completes the log line "cannot ...".
bool execute(const char* sql, const std::string& what) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  sqlite3* db = ensureOpen(s);
  if (!db) return false;
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Log::error("PlayerPrefs: cannot " + what + " (" + sqlite3_errmsg(db) + ")");
    return false;
  }
  return true;
}

}  // namespace

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  // Starting from the default means that a missing key, another type and a failed read need no
  // handling of their own. The other getters do the same.
  std::string value(defaultValue);
  lookup(key, [&](sqlite3_stmt* st, int type) {
    if (type != kString) return;
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    // The byte count is read after the text, since fetching the text may convert the value and
    // change its size. Using the count also keeps zero bytes inside the string.
    value.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st, 1)));
  });
  return value;
}

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
  int value = defaultValue;
  lookup(key, [&](sqlite3_stmt* st, int type) {
    if (type == kInt) value = sqlite3_column_int(st, 1);
  });
  return value;
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  float value = defaultValue;
  lookup(key, [&](sqlite3_stmt* st, int type) {
    if (type != kFloat) return;
    // SQLite stores a NaN as NULL.
    value = sqlite3_column_type(st, 1) == SQLITE_NULL ? std::numeric_limits<float>::quiet_NaN()
                                                       : static_cast<float>(sqlite3_column_double(st, 1));
  });
  return value;
}

bool PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  return put(key, kString, [&](sqlite3_stmt* st) {
    sqlite3_bind_text(st, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  });
}

bool PlayerPrefs::SetInt(std::string_view key, int value) {
  return put(key, kInt, [&](sqlite3_stmt* st) { sqlite3_bind_int(st, 3, value); });
}

bool PlayerPrefs::SetFloat(std::string_view key, float value) {
  return put(key, kFloat, [&](sqlite3_stmt* st) {
    // NaN is written as an explicit NULL, which GetFloat turns back into NaN. Other floats fit a
    // double exactly and come back unchanged.
    if (std::isnan(value)) {
      sqlite3_bind_null(st, 3);
    } else {
      sqlite3_bind_double(st, 3, value);
    }
  });
}

bool PlayerPrefs::HasKey(std::string_view key) {
  return lookup(key, [](sqlite3_stmt*, int) {}).present;
}

// Deleting a key that does not exist succeeds, because the statement completes whether or not it
// matched a row.
bool PlayerPrefs::DeleteKey(std::string_view key) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  sqlite3* db = ensureOpen(s);
  if (!db) return false;
  Statement st(db, "DELETE FROM prefs WHERE key = ?1");
  int rc = st.ok() ? SQLITE_OK : sqlite3_extended_errcode(db);
  if (rc == SQLITE_OK) {
    st.bindText(1, key);
    rc = sqlite3_step(st.get());
  }
  if (rc != SQLITE_DONE && rc != SQLITE_OK) {
    Log::error("PlayerPrefs: cannot delete " + quoted(key) + " (" + sqlite3_errmsg(db) + ")");
    return false;
  }
  return true;
}

bool PlayerPrefs::DeleteAll() { return execute("DELETE FROM prefs", "delete all preferences"); }

bool PlayerPrefs::Save() {
  {
    // This block only settles which store is in use. It has to end before execute, which locks the
    // same mutex.
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureOpen(s);
    if (s.memory) return s.db != nullptr;
  }
  // A passive checkpoint copies what it can without waiting for other readers or writers.
  return execute("PRAGMA wal_checkpoint(PASSIVE)", "save preferences");
}

bool PlayerPrefs::open(const std::string& path) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  openLocked(s, path);
  return !s.memory;
}

void PlayerPrefs::close() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  closeLocked(s);
}

std::string PlayerPrefs::defaultPath() { return Application::persistentDataPath() + "/velmor-prefs.sqlite"; }

std::string PlayerPrefs::path() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  return s.path;
}

bool PlayerPrefs::isInMemory() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  return s.memory;
}

std::string PlayerPrefs::integrityCheck() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  sqlite3* db = ensureOpen(s);
  if (!db) return "no store";
  std::vector<std::string> rows;
  int rc = collectRows(db, "PRAGMA integrity_check", rows);
  // The check itself could not run, so the caller gets the SQLite error text in place of a report.
  if (rc != SQLITE_OK) return sqlite3_errmsg(db);
  std::string out;
  for (auto& row : rows) out += (out.empty() ? "" : "\n") + row;
  return out;
}

}  // namespace engine
