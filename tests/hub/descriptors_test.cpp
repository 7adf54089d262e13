// What the hub's open files allow: a service manager starts it with 1024 of them, fewer than its
// connection cap needs. The hub raises its limit, refuses a configuration the limit cannot hold,
// counts the idle connections it cuts off, and lets go of a release download nobody reads.
#include <gtest/gtest.h>

#include <fstream>

#include "FileLimit.h"
#include "HubSupport.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> LogLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::filesystem::path& log, const std::string& part) {
  for (const std::string& line : LogLines(log))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Started with a soft limit of 256 open files, the hub holds 16 idle connections from each of 20
// addresses (more than 256) and still answers an honest request at once.
TEST(HubDescriptors, AHubStartedWithFewOpenFilesServesPastThem) {
  HubFolder folder;
  TestGateway gateway;
  std::unique_ptr<HubProcess> hub;
  {
    LowerFileLimit low(256);
    hub = std::make_unique<HubProcess>(
        folder.WriteConfig(gateway.Address(), 10, "request_timeout_ms = 20000\n"));
  }
  ASSERT_FALSE(hub->base().empty()) << ReadFileBytes(folder.path() / "stdout.txt");
  const int port = PortOf(hub->base());
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int a = 0; a < 20; ++a)
    for (int i = 0; i < 16; ++i) {
      idle.push_back(std::make_unique<RawClient>(port, "127.0.1." + std::to_string(10 + a)));
      ASSERT_TRUE(idle.back()->connected());
    }
  // Dovecart waits 3.5 s for an answer.
  httplib::Client honest(hub->base());
  honest.set_connection_timeout(3500ms);
  honest.set_read_timeout(3500ms);
  const auto tips = honest.Get("/DOROVU.asp");
  ASSERT_TRUE(tips) << httplib::to_string(tips.error());
  EXPECT_EQ(tips->status, 200);
  EXPECT_GT(OpenDescriptors(hub->pid()), 320);
}

// A hard limit that cannot hold max_connections is a fault of the configuration: the check says
// so and the hub does not start; a soft limit below what is needed is raised.
TEST(HubDescriptors, ALimitThatCannotHoldTheConnectionCapRefusesTheConfiguration) {
  HubFolder folder;
  const std::string config = folder.WriteConfig("http://127.0.0.1:9/router/rest", 10);
  for (const bool check : {true, false}) {
    std::vector<std::string> arguments = {"--config", config};
    if (check) arguments.push_back("--check");
    const ProgramRun run = RunHubWithFileLimit(1024, 1024, arguments);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("max_connections = 2000 (with threads = 64) needs up to"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the limit of open files is 1024 (hard limit 1024)"),
              std::string::npos)
        << run.output;
  }
  const std::string fewer = folder.WriteConfig("http://127.0.0.1:9/router/rest", 10,
                                               "max_connections = 200\nthreads = 16\n");
  const ProgramRun raised = RunHubWithFileLimit(256, 1024, {"--config", fewer, "--check"});
  EXPECT_EQ(raised.exitCode, 0) << raised.output;
}

// Idle connections the hub cuts off leave no line each, but are counted into the log's summary.
TEST(HubDescriptors, IdleConnectionsCutOffAreCountedInTheLog) {
  HubFolder folder;
  TestGateway gateway;
  HubProcess hub(folder.WriteConfig(gateway.Address(), 10, "request_timeout_ms = 500\n"));
  ASSERT_FALSE(hub.base().empty());
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<RawClient>(PortOf(hub.base())));
  for (auto& c : idle) EXPECT_TRUE(c->Closed(10000ms));
  hub.Stop();
  EXPECT_TRUE(HasLine(folder.path() / "hub.log", "client=127.0.0.1 outcome=closed:idle count=5"))
      << ReadFileBytes(folder.path() / "hub.log");
}

// A client that asks for the release and reads nothing holds the connection and the file: the
// hub lets go of both within seconds (not the two minutes of a flat write time-out), while a
// client that reads gets the whole program.
TEST(HubDescriptors, AReleaseDownloadNobodyReadsLetsGoOfItsDescriptors) {
  HubFolder folder;
  TestGateway gateway;
  std::string program(32 << 20, '\0');
  for (std::size_t i = 0; i < program.size(); i += 4096) program[i] = static_cast<char>(i >> 12);
  WriteFileBytes(folder.release() / "Dovecart.exe", program);
  HubProcess hub(folder.WriteConfig(gateway.Address(), 10, "request_timeout_ms = 1000\n"));
  ASSERT_FALSE(hub.base().empty());
  const int port = PortOf(hub.base());
  const std::string get = "GET /Dovecart/Dovecart.exe HTTP/1.1\r\nHost: hub\r\n\r\n";

  const int before = OpenDescriptors(hub.pid());
  RawClient still(port);
  still.Send(get);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (OpenDescriptors(hub.pid()) < before + 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(OpenDescriptors(hub.pid()), before + 2) << "the connection and the file";
  while (OpenDescriptors(hub.pid()) > before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(OpenDescriptors(hub.pid()), before) << "the download still holds its descriptors";

  // A reader that takes what comes, a piece every 100 ms.
  RawClient slow(port);
  slow.Send(get);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (got.size() < program.size() && std::chrono::steady_clock::now() < end) {
    const std::string part = slow.Read(100ms);
    if (part.empty() && slow.Closed(0ms)) break;
    got += part;
  }
  const auto body = got.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_TRUE(got.substr(body + 4) == program) << got.size() << " bytes";

  hub.Stop();
  EXPECT_TRUE(HasLine(folder.path() / "hub.log", "client=127.0.0.1 outcome=closed:slow-download"))
      << ReadFileBytes(folder.path() / "hub.log");
}

}  // namespace
}  // namespace hub::test
