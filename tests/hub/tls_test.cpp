/*
 * Checks the hub's TLS behaviour end to end: a hub configured with tls_cert and tls_key serves
 * over https, and calls to an https gateway go out only when that gateway's certificate is
 * trusted. Each test makes throwaway keys and certificates with the openssl command inside a
 * HubFolder, reads a config written there, and starts a RunningHub. The gateway tests also run an
 * httplib SSLServer on its own thread, which each test stops and joins before returning, so the
 * thread ends before the server object is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ApiProxy.h"
#include "HubSupport.h"

namespace hub::test {
namespace {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1, made with the openssl command.
void MakeCertificate(const fs::path& folder) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() + "' 2>/dev/null";
  // A fatal failure here returns only from this helper; the streamed command shows what was run.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(HubTls, ServesHttpsWithTheConfiguredCertificate) {
  HubFolder folder;
  MakeCertificate(folder.path());
  // The third argument is extra config text, naming the certificate and key relative to the
  // folder; the second is the value getflow.asp answers, checked as "7" below.
  const ConfigResult read = ReadConfig(folder.WriteConfig(
      "http://127.0.0.1:9/router/rest", 7, "tls_cert = cert.pem\ntls_key = key.pem\n"));
  ASSERT_TRUE(read.ok()) << read.errors.front();
  RunningHub hub(read.config);
  ASSERT_EQ(hub.base().rfind("https://127.0.0.1:", 0), 0u) << hub.base();

  httplib::Client client(hub.base());
  // The client trusts only the self-signed certificate, so the request succeeds only if the hub
  // presents it for 127.0.0.1.
  client.set_ca_cert_path((folder.path() / "cert.pem").c_str());
  const auto flow = client.Get("/DovecartHub/getflow.asp?codeid=shop");
  ASSERT_TRUE(flow) << httplib::to_string(flow.error());
  EXPECT_EQ(flow->body, "7");

  // Plain HTTP gets no answer from the TLS port.
  httplib::Client plain("http://127.0.0.1:" + hub.base().substr(hub.base().rfind(':') + 1));
  plain.set_read_timeout(std::chrono::seconds(2));
  const auto refused = plain.Get("/DovecartHub/getflow.asp?codeid=shop");
  // Passes on a failed request or any non-200 status; only a normal 200 answer would mean plain
  // HTTP was served.
  EXPECT_FALSE(refused && refused->status == 200);
}

// The calls carry session keys: an https gateway whose certificate is not trusted for its
// address gets nothing, and the call is not counted.
TEST(HubTls, AnHttpsGatewayGetsCallsOnlyWithATrustedCertificate) {
  HubFolder folder;
  MakeCertificate(folder.path());
  // Atomic because the handler runs on the server thread while the test thread reads the count.
  std::atomic<int> seen{0};
  httplib::SSLServer gateway((folder.path() / "cert.pem").c_str(),
                             (folder.path() / "key.pem").c_str());
  ASSERT_TRUE(gateway.is_valid());
  gateway.Post("/router/rest", [&](const httplib::Request&, httplib::Response& res) {
    ++seen;
    res.set_content("<logistics_offline_send_response/>", "text/xml;charset=UTF-8");
  });
  // Binding before listening gives the free port at once, so the gateway address is known before
  // the serving thread starts.
  const int port = gateway.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { gateway.listen_after_bind(); });
  const std::string address = "https://127.0.0.1:" + std::to_string(port) + "/router/rest";

  {
    // No gateway_ca_file here, so the self-signed gateway is expected to fail verification and the
    // client gets the hub's fixed kNotForwarded error.
    RunningHub untrusting(folder.Config(address, 5));
    const auto res = PostLines(untrusting.base(), ClientLines("shop"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body,
              ErrorResponse(kNotForwarded, "淘宝开放平台网关的证书未通过验证，请求未发送."));
    EXPECT_EQ(seen.load(), 0);
    httplib::Client client(untrusting.base());
    // Flow stays at the configured 5: a call refused before sending is not counted.
    EXPECT_EQ(client.Get("/DovecartHub/getflow.asp?codeid=shop")->body, "5");
  }
  {
    const ConfigResult read =
        ReadConfig(folder.WriteConfig(address, 5, "gateway_ca_file = cert.pem\n"));
    ASSERT_TRUE(read.ok()) << read.errors.front();
    RunningHub trusting(read.config);
    const auto res = PostLines(trusting.base(), ClientLines("shop"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "<logistics_offline_send_response/>");
    // From 0 to 1: only the trusting hub's call reached the gateway.
    EXPECT_EQ(seen.load(), 1);
  }
  // listen_after_bind returns only after stop, so stopping must come before the join.
  gateway.stop();
  serving.join();
}

// A private CA in gateway_ca_file is trusted besides the system's certificates, not instead of
// them: a gateway certified by a CA of the system's store still gets its calls. The system's store
// is stood in for by SSL_CERT_FILE, which OpenSSL reads for its default paths.
TEST(HubTls, TheGatewayCaFileAddsToTheSystemsCertificates) {
  HubFolder folder;
  const std::string dir = folder.path().string();
  const std::string newKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  WriteFileBytes(folder.path() / "san.ext", "subjectAltName=IP:127.0.0.1\n");
  const std::string commands =
      "cd '" + dir + "' && openssl req -x509" + newKey +
      "-days 2 -subj /CN=system-ca -keyout system.key -out system.pem && openssl req -x509" +
      newKey + "-days 2 -subj /CN=private-ca -keyout private.key -out private.pem && openssl req" +
      newKey +
      "-subj /CN=127.0.0.1 -keyout gateway.key -out gateway.csr && openssl x509 -req -in "
      "gateway.csr -CA system.pem -CAkey system.key -CAcreateserial -days 2 -extfile san.ext "
      "-out gateway.pem";
  // The subshell lets one redirect silence the whole chain; && stops at the first failing step,
  // giving a nonzero status.
  ASSERT_EQ(std::system(("(" + commands + ") >/dev/null 2>&1").c_str()), 0) << commands;

  httplib::SSLServer gateway((folder.path() / "gateway.pem").c_str(),
                             (folder.path() / "gateway.key").c_str());
  ASSERT_TRUE(gateway.is_valid());
  gateway.Post("/router/rest", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<logistics_offline_send_response/>", "text/xml;charset=UTF-8");
  });
  const int port = gateway.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { gateway.listen_after_bind(); });

  // An empty directory for SSL_CERT_DIR leaves system.pem as the only default trust.
  fs::create_directories(folder.path() / "no-certs");
  setenv("SSL_CERT_FILE", (folder.path() / "system.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (folder.path() / "no-certs").c_str(), 1);
  {
    // Only private.pem is configured, so the success below shows the default store was still
    // consulted.
    const ConfigResult read =
        ReadConfig(folder.WriteConfig("https://127.0.0.1:" + std::to_string(port) + "/router/rest",
                                      5, "gateway_ca_file = private.pem\n"));
    ASSERT_TRUE(read.ok()) << read.errors.front();
    RunningHub hub(read.config);
    const auto res = PostLines(hub.base(), ClientLines("shop"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "<logistics_offline_send_response/>");
  }
  // Removed so later tests in the same process see the usual default paths.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  gateway.stop();
  serving.join();
}

}  // namespace
}  // namespace hub::test
