// An API call's deadline: from its arrival, the hub answers a call within request_deadline_ms,
// whatever it waits for (a worker, the counter store, the gateway), and a call it could not
// forward in time is never sent later. The answer says which of the two happened: not forwarded,
// or sent and no answer. Real hubs, a real loopback gateway that notes when each call arrives, a
// real SQLite file and a real PostgreSQL server.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <map>

#include "HubSupport.h"
#include "PostgresCluster.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 1000ms;
const std::string kDeadlineLine = "request_deadline_ms = 1000\n";

// One API call of a test: its number (a "tid" line, which the gateway sees), when the client sent
// it, and what came back when.
struct Call {
  int id = 0;
  Clock::time_point sent, answered;
  int status = 0;
  std::string body;
};

Call Post(const std::string& base, int id) {
  Call call;
  call.id = id;
  std::vector<std::string> lines = ClientLines("shop");
  lines.insert(lines.begin() + 8, "tid=" + std::to_string(id));
  call.sent = Clock::now();
  const auto res = PostLines(base, lines);
  call.answered = Clock::now();
  if (res) {
    call.status = res->status;
    call.body = res->body;
  }
  return call;
}

// `count` calls at once, numbered from `first`; returns when all are answered.
std::vector<Call> PostAtOnce(const std::string& base, int first, int count) {
  std::vector<Call> calls(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] { calls[static_cast<std::size_t>(i)] = Post(base, first + i); });
  for (auto& t : threads) t.join();
  return calls;
}

// The code of the hub's error answer; empty for the platform's own answer.
std::string CodeOf(const std::string& body) {
  if (body.find("<error_response>") == std::string::npos) return "";
  const auto from = body.find("<code>"), to = body.find("</code>");
  if (from == std::string::npos || to == std::string::npos) return "(none)";
  return body.substr(from + 6, to - from - 6);
}

int TidOf(const std::string& form) {
  const auto at = form.find("tid=");
  return at == std::string::npos ? -1 : std::stoi(form.substr(at + 4));
}

// Every call the gateway got arrived within the deadline after its client sent it (which is
// before the hub got it).
void ExpectNoneForwardedLate(const std::vector<TestGateway::Received>& seen,
                             const std::vector<Call>& calls) {
  std::map<int, Clock::time_point> sent;
  for (const Call& c : calls) sent[c.id] = c.sent;
  for (const auto& r : seen) {
    const int id = TidOf(r.body);
    ASSERT_TRUE(sent.count(id)) << r.body;
    EXPECT_LE(r.at - sent[id], kDeadline)
        << "call " << id << " reached the gateway "
        << std::chrono::duration_cast<std::chrono::milliseconds>(r.at - sent[id]).count()
        << " ms after it was sent";
  }
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Flow(const std::string& base) {
  httplib::Client client(base);
  const auto res = client.Get("/DovecartHub/getflow.asp?codeid=shop");
  return res && res->status == 200 ? res->body : "(failed)";
}

// Asks for the tips and the announced version from a thread of its own, as the client does at
// start while its shipments may be stalled; done() once both were answered.
class PagesThatNeedNoCounters {
 public:
  explicit PagesThatNeedNoCounters(const std::string& base)
      : thread_([this, base] {
          httplib::Client client(base);
          client.set_read_timeout(10s);
          const auto tips = client.Get("/DOROVU.asp");
          const auto version = client.Get("/Dovecart/versioninfo.asp");
          ok_ = tips && tips->status == 200 && version && version->body == "1.0.0.2";
          done_ = true;
        }) {}
  ~PagesThatNeedNoCounters() { thread_.join(); }
  bool done() const { return done_; }
  bool ok() const { return ok_; }

 private:
  std::atomic<bool> done_{false}, ok_{false};
  std::thread thread_;
};

void Publish(const HubFolder& folder) {
  WriteFileBytes(folder.release() / "Dovecart.exe", "program");
  WriteFileBytes(folder.release() / "Dovecart.exe.sig", "signature");
  WriteFileBytes(folder.release() / "version.txt", "1.0.0.2\n");
}

// The counters table held by a transaction of another program until Release().
class CounterLock {
 public:
  virtual ~CounterLock() = default;
  virtual void Release() = 0;
};

class SqliteLock : public CounterLock {
 public:
  explicit SqliteLock(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    // A write transaction: every other writer waits for it.
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~SqliteLock() override { Release(); }
  void Release() override {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

class PostgresLock : public CounterLock {
 public:
  explicit PostgresLock(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
    PGresult* r = PQexec(c_, "BEGIN; LOCK TABLE counters IN ACCESS EXCLUSIVE MODE");
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c_);
    PQclear(r);
  }
  ~PostgresLock() override { Release(); }
  void Release() override {
    if (!c_) return;
    PQclear(PQexec(c_, "ROLLBACK"));
    PQfinish(c_);
    c_ = nullptr;
  }

 private:
  PGconn* c_;
};

class HubDeadline : public testing::TestWithParam<CounterStoreKind> {
 protected:
  bool Postgres() const { return GetParam() == CounterStoreKind::Postgresql; }
  // The configuration lines of the parameter's counter store.
  std::string StoreLines() {
    if (!Postgres()) return "";
    conninfo_ = SharedPostgresCluster().NewDatabase();
    return "counter_store = postgresql\ncounter_postgresql = " + conninfo_ + "\n";
  }
  std::unique_ptr<CounterLock> Lock() {
    if (Postgres()) return std::make_unique<PostgresLock>(conninfo_);
    return std::make_unique<SqliteLock>((folder_.path() / "counters.db").string());
  }

  HubFolder folder_;
  TestGateway gateway_;
  std::string conninfo_;
};

INSTANTIATE_TEST_SUITE_P(Both, HubDeadline,
                         testing::Values(CounterStoreKind::Sqlite, CounterStoreKind::Postgresql),
                         [](const auto& info) {
                           return info.param == CounterStoreKind::Sqlite ? "Sqlite" : "Postgresql";
                         });

// Calls that arrive while another program holds the counters longer than their deadline: each is
// answered "not forwarded" before the counters come free, and none reaches the gateway after the
// counters do (one worker, so the honest call after them is handled only after each of them).
// The tips and the version are answered meanwhile.
TEST_P(HubDeadline, CallsStalledByLockedCountersAreAnsweredInTimeAndNeverForwarded) {
  Publish(folder_);
  RunningHub hub(
      folder_.Config(gateway_.Address(), 100, kDeadlineLine + "threads = 1\n" + StoreLines()));
  std::vector<Call> all = {Post(hub.base(), 0)};
  ASSERT_EQ(CodeOf(all.back().body), "") << all.back().body;

  auto lock = Lock();
  const auto lockedAt = Clock::now();
  std::vector<Call> stalled;
  std::thread calls([&] { stalled = PostAtOnce(hub.base(), 1, 6); });
  PagesThatNeedNoCounters pages(hub.base());
  // The counters stay locked for twice the deadline.
  std::this_thread::sleep_until(lockedAt + 2 * kDeadline);
  EXPECT_TRUE(pages.done()) << "the tips and the version waited for the counters";
  const auto releasedAt = Clock::now();
  lock->Release();
  calls.join();
  EXPECT_TRUE(pages.ok());

  for (const Call& c : stalled) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(CodeOf(c.body), "hub.not-forwarded") << c.body;
    EXPECT_LT(c.answered, releasedAt) << "the answer waited for the counters";
  }
  all.insert(all.end(), stalled.begin(), stalled.end());
  all.push_back(Post(hub.base(), 100));
  EXPECT_EQ(CodeOf(all.back().body), "") << all.back().body;

  const auto seen = gateway_.Seen();
  EXPECT_EQ(seen.size(), 2u) << "a stalled call reached the gateway";
  ExpectNoneForwardedLate(seen, all);
  EXPECT_EQ(Flow(hub.base()), "98") << "a refused call's count is given back";
  // The deadline answered them, or the counters' own time-out just before it.
  const std::string log = hub.Log();
  EXPECT_EQ(Occurrences(log, "outcome=refused:deadline-before-forwarding") +
                Occurrences(log, "outcome=failed:counter"),
            6)
      << log;
}

// Two calls held at a stalled gateway take both workers: they are answered at their deadline as
// sent without an answer, and stay counted. Calls that meanwhile wait for a worker get none in
// time: they are answered, not forwarded, and never sent later.
TEST(HubDeadlineWorkers, CallsWaitingForAWorkerAreAnsweredAtTheDeadlineNotLater) {
  HubFolder folder;
  TestGateway gateway;
  gateway.StallFor(4000ms);
  RunningHub hub(folder.Config(gateway.Address(), 10, kDeadlineLine + "threads = 2\n"));

  std::vector<Call> held;
  std::thread holding([&] { held = PostAtOnce(hub.base(), 1, 2); });
  const auto until = Clock::now() + 20s;
  while (gateway.Seen().size() < 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(gateway.Seen().size(), 2u);
  const std::vector<Call> waiting = PostAtOnce(hub.base(), 3, 3);
  holding.join();
  gateway.StallFor(0ms);

  for (const Call& c : held) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CodeOf(c.body), "hub.no-answer") << c.body;
    EXPECT_LT(c.answered - c.sent, 3500ms) << "the client would have given up";
  }
  for (const Call& c : waiting) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CodeOf(c.body), "hub.not-forwarded") << c.body;
    EXPECT_LT(c.answered - c.sent, 3500ms) << "the client would have given up";
  }
  std::vector<Call> all = held;
  all.insert(all.end(), waiting.begin(), waiting.end());
  all.push_back(Post(hub.base(), 100));
  EXPECT_EQ(CodeOf(all.back().body), "") << all.back().body;
  const auto seen = gateway.Seen();
  EXPECT_EQ(seen.size(), 3u);
  ExpectNoneForwardedLate(seen, all);
  // The platform may have carried out the two held calls.
  EXPECT_EQ(Flow(hub.base()), "7");
  const std::string log = hub.Log();
  EXPECT_EQ(Occurrences(log, "outcome=failed:gateway-deadline"), 2) << log;
  EXPECT_EQ(Occurrences(log, "outcome=refused:deadline-before-forwarding"), 3) << log;
}

// A PostgreSQL server that restarts: the hub's pooled connections are all dead afterwards, and
// each is replaced without failing a call. One that is down for longer than the deadline: its
// calls are answered "not forwarded" at once and never sent when it is back.
TEST(HubDeadlinePostgres, ARestartFailsNoHonestCallAndAnOutageForwardsNothingLater) {
  PostgresCluster cluster;
  const std::string conninfo = cluster.NewDatabase();
  HubFolder folder;
  Publish(folder);
  TestGateway gateway;
  RunningHub hub(folder.Config(gateway.Address(), 100,
                               kDeadlineLine +
                                   "threads = 4\ncounter_store = postgresql\n"
                                   "counter_postgresql = " +
                                   conninfo + "\n"));
  std::vector<Call> all = PostAtOnce(hub.base(), 1, 8);  // several connections in the pool
  for (const Call& c : all) ASSERT_EQ(CodeOf(c.body), "") << c.body;

  cluster.Stop();
  cluster.Start();
  for (int i = 0; i < 4; ++i) {
    all.push_back(Post(hub.base(), 10 + i));
    EXPECT_EQ(CodeOf(all.back().body), "") << all.back().body;
  }
  for (const Call& c : PostAtOnce(hub.base(), 20, 8)) {
    EXPECT_EQ(CodeOf(c.body), "") << c.body;
    all.push_back(c);
  }

  cluster.Stop();
  const auto stoppedAt = Clock::now();
  const std::vector<Call> refused = PostAtOnce(hub.base(), 30, 4);
  PagesThatNeedNoCounters pages(hub.base());
  std::this_thread::sleep_until(stoppedAt + 2 * kDeadline);
  EXPECT_TRUE(pages.done()) << "the tips and the version waited for the counters";
  cluster.Start();
  for (const Call& c : refused) {
    EXPECT_EQ(CodeOf(c.body), "hub.not-forwarded") << c.body;
    all.push_back(c);
  }
  all.push_back(Post(hub.base(), 100));
  EXPECT_EQ(CodeOf(all.back().body), "") << all.back().body;
  EXPECT_TRUE(pages.ok());

  const auto seen = gateway.Seen();
  EXPECT_EQ(seen.size(), 21u);
  ExpectNoneForwardedLate(seen, all);
  EXPECT_EQ(Flow(hub.base()), "79");
}

}  // namespace
}  // namespace hub::test
