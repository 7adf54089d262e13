// The sandbox's package repository: a folder served as it stands below /apt, nothing outside it.

#include "SimSupport.h"
#include "support/TestPaths.h"

namespace simtest {
namespace {

using namespace std::string_literals;

// A repository folder with a file beside it; requests that climb out of /apt by plain,
// percent-encoded or nested dot-dot segments must neither succeed nor return that file's text.
TEST(SimRepository, ServesTheFolderAsItStandsAndNothingOutsideIt) {
  dovecart::test::TempDir dir;
  const auto repo = dir.path() / "repo";
  // The s suffix keeps the embedded NUL and 0xff bytes, so a byte-exact comparison catches a body
  // cut short at the NUL or re-encoded.
  const std::string package = "!<arch>\n\0\x01\xff package bytes"s;
  std::filesystem::create_directories(repo / "dists/stable");
  std::filesystem::create_directories(repo / "pool/main/d/dovecart");
  dovecart::test::WriteFileBytes(repo / "dists/stable/InRelease", "signed index");
  dovecart::test::WriteFileBytes(repo / "pool/main/d/dovecart/dovecart_1.0.0.2_amd64.deb", package);
  dovecart::test::WriteFileBytes(dir.path() / "secret", "outside the repository");

  marketsim::Simulator sim(TestOptions());
  // A folder that does not exist is refused before the real one is mounted at /apt.
  EXPECT_FALSE(sim.ServeFolder("/apt", (dir.path() / "missing").string()));
  ASSERT_TRUE(sim.ServeFolder("/apt", repo.string()));
  // Start returns the port the client connects to.
  httplib::Client client("127.0.0.1", sim.Start(0));
  client.set_read_timeout(10, 0);
  const struct {
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"/apt/dists/stable/InRelease", 200, "signed index"},
      {"/apt/pool/main/d/dovecart/dovecart_1.0.0.2_amd64.deb", 200, package},
      {"/apt/dists/stable/Release", 404, ""},
      {"/apt/../secret", 0, ""},
      {"/apt/%2e%2e/secret", 0, ""},
      {"/apt/dists/../../secret", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto res = client.Get(c.path);
    ASSERT_TRUE(res);
    // Status 0 marks an escape attempt: any answer but 200 passes, provided the outside file's
    // text is absent.
    if (c.status == 0) {
      EXPECT_NE(res->status, 200);
      EXPECT_EQ(res->body.find("outside the repository"), std::string::npos);
    } else {
      EXPECT_EQ(res->status, c.status);
      if (c.status == 200) {
        EXPECT_TRUE(res->body == c.body);
      }
    }
  }
}

}  // namespace
}  // namespace simtest
