#include <gtest/gtest.h>

#include "HubSupport.h"
#include "Release.h"

namespace hub::test {
namespace {

namespace fs = std::filesystem;

class HubServing : public testing::Test {
 protected:
  httplib::Result Get(const std::string& path) {
    httplib::Client client(hub.base());
    return client.Get(path);
  }
  HubFolder folder;
  TestGateway gateway;
  RunningHub hub{folder.Config(gateway.Address(), 10)};
};

TEST_F(HubServing, TipsAreTheFileAsItIsBelowAnyFolder) {
  for (const char* path : {"/DOROVU.asp", "/tips/DOROVU.asp", "/a/b/DOROVU.asp"}) {
    const auto res = Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, "\xbb\xb6\xd3\xad\r\n") << path;
  }
  // The file is read at each request: a new tip needs no restart.
  WriteFileBytes(folder.path() / "tips.txt", "new\r\n");
  EXPECT_EQ(Get("/tips/DOROVU.asp")->body, "new\r\n");
  EXPECT_EQ(Get("/tips/dorovu.aspx")->status, 404);
}

TEST_F(HubServing, TheReleaseFolderServesVersionProgramAndSignature) {
  const fs::path release = folder.path() / "release";
  // Nothing published yet: the updater reads that as "up to date".
  for (const char* path :
       {"/Dovecart/versioninfo.asp", "/Dovecart/Dovecart.exe", "/Dovecart/Dovecart.exe.sig"})
    EXPECT_EQ(Get(path)->status, 404) << path;

  std::string program(300000, '\0');
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 31 % 251);
  WriteFileBytes(release / kReleaseProgram, program);
  WriteFileBytes(release / kReleaseSignature, std::string(64, '\x5a'));
  WriteFileBytes(release / kReleaseVersion, "1.0.0.2\r\n");

  EXPECT_EQ(Get("/Dovecart/versioninfo.asp")->body, "1.0.0.2") << "bare version, no line break";
  const auto download = Get("/Dovecart/Dovecart.exe");
  ASSERT_TRUE(download);
  EXPECT_TRUE(download->body == program) << "the program arrived changed";
  EXPECT_EQ(Get("/Dovecart/Dovecart.exe.sig")->body, std::string(64, '\x5a'));

  httplib::Client client(hub.base());
  const auto head = client.Head("/Dovecart/Dovecart.exe");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(program.size()));
  EXPECT_TRUE(head->body.empty());
}

TEST_F(HubServing, TheQuotaPageWantsAShop) {
  const auto res = Get("/DovecartHub/getflow.asp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(Get("/DovecartHub/getflow.asp?codeid=")->status, 400);
  EXPECT_EQ(Get("/DovecartHub/getflow.asp?codeid=shop%201")->body, "10");
}

// One line per request with its shop, method and outcome; the session key and the signature
// of a call never show, whatever happened to it.
TEST_F(HubServing, TheLogHasALinePerRequestWithoutSessionKeysOrSignatures) {
  const std::string session = "6201f00dSESSIONKEYc0ffee";
  const std::string sign = "D41D8CD98F00B204E9800998ECF8427E";
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("%E9%B9%BF%E9%B8%A3", session, sign)));
  // A codeid that is no shop name (a quote and a line break) never reaches the log.
  ASSERT_TRUE(PostLines(hub.base(), ClientLines("%E9%B9%BF%22%0Ainjected", session, sign)));
  auto noMethod = ClientLines("shop2", session, sign);
  noMethod.erase(noMethod.begin() + 3);
  ASSERT_TRUE(PostLines(hub.base(), noMethod));
  ASSERT_TRUE(Get("/DovecartHub/getflow.asp?codeid=shop2"));
  ASSERT_TRUE(Get("/nothing/here"));

  const std::string log = hub.Log();
  EXPECT_EQ(log.find(session), std::string::npos) << log;
  EXPECT_EQ(log.find(sign), std::string::npos) << log;
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << log;
  const struct {
    std::vector<std::string> parts;
  } expected[] = {
      {{"client=127.0.0.1 ", "path=\"/openapi/getdata.aspx\"", "shop=\"鹿鸣\"",
        "method=taobao.trades.sold.get", "outcome=forwarded", "status=200", " ms="}},
      {{"shop=\"\"", "outcome=refused:bad-codeid", "status=200"}},
      {{"shop=\"shop2\"", "method=-", "outcome=refused:missing-method", "status=200"}},
      {{"path=\"/DovecartHub/getflow.asp\"", "shop=\"shop2\"", "outcome=flow"}},
      {{"path=\"/nothing/here\"", "outcome=not-found", "status=404"}},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size() > 23 && lines[i][4] == '-' && lines[i][10] == 'T', true) << lines[i];
    for (const auto& part : expected[i].parts)
      EXPECT_NE(lines[i].find(part), std::string::npos) << part << " in " << lines[i];
  }
}

// The path comes from anyone: what a terminal or an editor would act on or hide (controls of
// either set, direction marks, bytes that are no UTF-8) shows as \xNN; letters of any script
// stay as they are.
TEST(HubLogLine, EverythingOutsidePrintableTextIsEscaped) {
  const struct {
    const char* what;
    std::string path;
    std::string shown;
  } cases[] = {
      {"Chinese", "/提示/DOROVU.asp", "\"/提示/DOROVU.asp\""},
      {"quote and backslash", "/a\"b\\c", "\"/a\\\"b\\\\c\""},
      {"line break and escape", "/a\r\n\x1b[2J", "\"/a\\x0d\\x0a\\x1b[2J\""},
      {"delete", "/a\x7f", "\"/a\\x7f\""},
      {"next line (C1)",
       "/a\xc2\x85"
       "b",
       "\"/a\\xc2\\x85b\""},
      {"C1 escape",
       "/a\xc2\x9b"
       "31m",
       "\"/a\\xc2\\x9b31m\""},
      {"right-to-left override",
       "/exe.\xe2\x80\xae"
       "txt",
       "\"/exe.\\xe2\\x80\\xaetxt\""},
      {"left-to-right mark", "/a\xe2\x80\x8e", "\"/a\\xe2\\x80\\x8e\""},
      {"line separator", "/a\xe2\x80\xa8", "\"/a\\xe2\\x80\\xa8\""},
      {"byte order mark",
       "/\xef\xbb\xbf"
       "a",
       "\"/\\xef\\xbb\\xbfa\""},
      {"no UTF-8", "/a\xff\xfe", "\"/a\\xff\\xfe\""},
      {"an overlong slash", "/a\xc0\xaf", "\"/a\\xc0\\xaf\""},
      {"cut inside a character", "/\xe6\x8f", "\"/\\xe6\\x8f\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogEntry entry;
    entry.path = c.path;
    entry.shop = c.path;
    const std::string line = FormatLogLine(entry, std::chrono::system_clock::now());
    EXPECT_NE(line.find(" path=" + c.shown + " shop=" + c.shown + " "), std::string::npos) << line;
  }
}

TEST(HubLogLine, AMethodThatIsNoMethodNameIsNotWrittenOut) {
  LogEntry entry;
  entry.path = "/openapi/getdata.aspx";
  entry.method = "taobao.trades.sold.get\nsession=abc";
  entry.duration = std::chrono::microseconds(1250);
  const std::string line = FormatLogLine(entry, std::chrono::system_clock::now());
  EXPECT_NE(line.find("method=? "), std::string::npos) << line;
  EXPECT_EQ(line.find("abc"), std::string::npos);
  EXPECT_NE(line.find("ms=1.2"), std::string::npos) << line;
}

}  // namespace
}  // namespace hub::test
