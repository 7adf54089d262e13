// The browser adapter against the real QtWebEngine, with pages served on loopback by a small HTTP
// server that runs on the test's own event loop (the adapter's waits keep that loop turning).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMap>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>

#include "common/Gbk.h"
#include "web/Browser.h"

// Readable failure messages for Qt strings.
void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace dovecart {
namespace {

// ---- a loopback HTTP/1.0 server ---------------------------------------------------------------

struct Request {
  // The first word of the request line. Together with the path, without its query, it forms the
  // route key.
  QByteArray method;
  QByteArray path;                       // with the query
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

// The defaults give a 200 UTF-8 HTML answer with an empty body, so each route sets only what
// differs.
struct Response {
  int status = 200;
  QByteArray contentType = "text/html; charset=utf-8";
  QList<QByteArray> headers;  // extra "Name: value" lines
  QByteArray body;
  bool drop = false;  // close the connection without an answer
};

// Serves HTTP/1.0 on a loopback port. Each connection carries one request, which is parsed, looked
// up by "METHOD path" in routes_, answered and closed. All of it runs in signal handlers on the
// owning thread, so the server answers only while that thread's event loop turns.
class TestServer : public QObject {
 public:
  using Handler = std::function<Response(const Request&)>;

  TestServer() {
    // One newConnection signal can stand for several queued sockets, so the loop drains every
    // pending one.
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) Serve(socket);
    });
    // Port 0 lets the system choose a free port, which Base and Url read back through serverPort.
    server_.listen(QHostAddress::LocalHost, 0);
  }

  QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  QUrl Url(const QString& path) const { return QUrl(Base() + path); }
  // The key is method and path without the query, e.g. "GET /echo". Registering the same key again
  // replaces the earlier handler.
  void Route(const QByteArray& method, const QByteArray& path, Handler handler) {
    routes_[method + ' ' + path] = std::move(handler);
  }

 private:
  // Each socket gets its own buffer, shared with the lambda through the shared_ptr. readyRead can
  // deliver a request in pieces, so bytes accumulate until the headers and body are complete.
  void Serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    // The socket deletes itself once either side closes the connection. The readyRead lambda uses
    // the socket as its context object, so it goes away with the socket.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      // Headers end at the first blank line. Until it arrives, nothing is parsed and the lambda
      // waits for more data.
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      Request request;
      // Splitting on '\n' leaves a trailing '\r' on each line. The trimmed calls below remove it.
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      // The request line reads "METHOD target VERSION". value() yields an empty array for a
      // missing part instead of failing.
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      // Starts at 1 to skip the request line. Lines with no colon, or with one at position 0, are
      // ignored. A repeated header keeps its last value.
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
          request.headers[lines[i].left(colon).trimmed().toLower()] =
              lines[i].mid(colon + 1).trimmed();
        }
      }
      // A missing or unparsable Content-Length counts as 0, so a GET is complete as soon as its
      // headers are.
      const qsizetype length = request.headers.value("content-length", "0").toLongLong();
      // Waits for the whole body. Example: headers ending at offset 100 with a length of 7 need
      // 100 + 4 + 7 = 111 bytes buffered.
      if (buffer->size() < end + 4 + length) return;
      request.body = buffer->mid(end + 4, length);
      // Clearing stops a later readyRead on this socket from parsing the same bytes again.
      buffer->clear();

      // The query is dropped only for routing. /echo?x=1 reaches the /echo handler, while
      // request.path keeps "?x=1".
      const QByteArray routePath = request.path.split('?').value(0);
      const auto route = routes_.constFind(request.method + ' ' + routePath);
      Response response;
      if (route == routes_.constEnd()) {
        response.status = 404;
        response.body = "<html><body>not here</body></html>";
      } else {
        response = (*route)(request);
      }
      // abort resets the connection without sending a byte. The browser sees this as a connection
      // with no answer.
      if (response.drop) {
        socket->abort();
        return;
      }
      // The reason phrase is a fixed placeholder, since clients act on the status code.
      QByteArray out = "HTTP/1.0 " + QByteArray::number(response.status) + " X\r\n";
      // A 204 carries no Content-Type, matching an answer that has no content to show.
      if (response.status != 204) out += "Content-Type: " + response.contentType + "\r\n";
      for (const QByteArray& h : response.headers) out += h + "\r\n";
      // The Content-Length and close headers tell the client where the body ends and that no other
      // request follows on this connection.
      out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n" + response.body;
      socket->write(out);
      // Closes once the written bytes are sent. The disconnected connection above then deletes the
      // socket.
      socket->disconnectFromHost();
    });
  }

  QTcpServer server_;
  QMap<QByteArray, Handler> routes_;
};

// HTML-escapes echoed request data so it shows as literal text. For example, a=1&b=2 goes into the
// markup as a=1&amp;b=2 and is read back from the page as a=1&b=2.
QByteArray Escaped(const QByteArray& text) {
  return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// A 200 UTF-8 HTML response with the given body.
Response Page(const QByteArray& html) {
  Response r;
  r.body = html;
  return r;
}

// ---- fixture ----------------------------------------------------------------------------------

// QtWebEngine takes seconds to start: one server and two browsers serve the whole binary.
class BrowserTest : public ::testing::Test {
 protected:
  // Runs once for the whole binary. Routes are added before the browsers are created, so every
  // page is available from the first navigation.
  static void SetUpTestSuite() {
    server_ = new TestServer;
    AddRoutes();
    first_ = NewBrowser();
    second_ = NewBrowser();
  }
  // Deletes the browsers before the server they load from.
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
    delete server_;
  }

  static Browser* NewBrowser() {
    // The 800x600 size gives the view a nonzero area once it is shown.
    auto* b = new Browser;
    b->resize(800, 600);
    b->show();  // a never-shown view never answers scripts
    return b;
  }

  // Navigates and waits, failing the test rather than hanging it.
  static bool Load(Browser* b, const QString& path) {
    // Navigate only starts the load. Wait turns the event loop, and that also lets the server on
    // this thread answer.
    b->Navigate(server_->Url(path));
    return Wait(b);
  }
  static bool Wait(Browser* b) {
    // A 60-second limit. WaitUntilComplete calls the lambda to ask whether to give up.
    QDeadlineTimer limit(60000);
    const bool complete = b->WaitUntilComplete([&] { return limit.hasExpired(); });
    // Records a timeout as a test failure, while the caller still gets the result to ASSERT on.
    EXPECT_FALSE(limit.hasExpired()) << "page did not complete";
    return complete;
  }

  static void AddRoutes();

  static TestServer* server_;
  static Browser* first_;
  static Browser* second_;
};

// Set in SetUpTestSuite and deleted in TearDownTestSuite.
TestServer* BrowserTest::server_ = nullptr;
Browser* BrowserTest::first_ = nullptr;
Browser* BrowserTest::second_ = nullptr;

// ---- the IE-form serialiser -------------------------------------------------------------------

struct SerialiserCase {
  // Used as the SCOPED_TRACE label, so a failing comparison names the rule it broke.
  const char* rule;
  const char* fragment;  // markup as a page would carry it
  const char* expected;  // its IE form
  const char* script;    // run in the page before reading, or nullptr
};

// Each fragment is placed in a div whose id is case plus its index in this array, so reordering
// entries renumbers the ids. The expected forms show upper-case tags, bare plain values, and
// values quoted once they hold blanks, quotes, =, <, >, a backquote or nothing, or when the name
// has a hyphen.
const SerialiserCase kSerialiserCases[] = {
    {"tag names in upper case", "<div><span>x</span><b>y</b></div>",
     "<DIV><SPAN>x</SPAN><B>y</B></DIV>", nullptr},
    {"void elements have no end tag",
     "<span>a<br>b<img src=x.png><hr><input name=q><meta name=m><link rel=x>c</span>",
     "<SPAN>a<BR>b<IMG src=x.png><HR><INPUT name=q><META name=m><LINK rel=x>c</SPAN>", nullptr},
    {"plain values are bare", "<ul><li class=next-page onclick=\"onsubmitForm()\">n</li></ul>",
     "<UL><LI class=next-page onclick=onsubmitForm()>n</LI></UL>", nullptr},
    {"a blank quotes", "<li class=\"last  current \">1</li>", "<LI class=\"last  current \">1</LI>",
     nullptr},
    {"a tab quotes", "<i title=\"a&#9;b\"></i>", "<I title=\"a\tb\"></I>", nullptr},
    {"a line break quotes", "<i title=\"a&#10;b\"></i>", "<I title=\"a\nb\"></I>", nullptr},
    {"a double quote quotes and is escaped", "<i title='a\"b'></i>", "<I title=\"a&quot;b\"></I>",
     nullptr},
    {"a single quote quotes", "<i title=\"a'b\"></i>", "<I title=\"a'b\"></I>", nullptr},
    {"an equals sign quotes", "<i title=\"a=b\"></i>", "<I title=\"a=b\"></I>", nullptr},
    {"a less-than sign quotes and is escaped", "<i title=\"a&lt;b\"></i>",
     "<I title=\"a&lt;b\"></I>", nullptr},
    {"a greater-than sign quotes and is escaped", "<i title=\"a>b\"></i>",
     "<I title=\"a&gt;b\"></I>", nullptr},
    {"markup in a value stays inside it", "<i data-nick=\"x</A><IMG src=y>\" title=t></i>",
     "<I data-nick=\"x&lt;/A&gt;&lt;IMG src=y&gt;\" title=t></I>", nullptr},
    {"a backquote quotes", "<i title=\"a`b\"></i>", "<I title=\"a`b\"></I>", nullptr},
    {"an empty value quotes", "<i title=\"\"></i>", "<I title=\"\"></I>", nullptr},
    {"ampersands in values are escaped", "<a href=\"x.htm?a=1&amp;b=2\" title=a&amp;b>t</a>",
     "<A href=\"x.htm?a=1&amp;b=2\" title=a&amp;b>t</A>", nullptr},
    {"names with a hyphen are always quoted",
     "<div class=address-detail data-show-address=false data-nick=abc>x</div>",
     "<DIV class=address-detail data-show-address=\"false\" data-nick=\"abc\">x</DIV>", nullptr},
    {"attributes in document order, style rewritten",
     "<div style=\"display:none\" id=J_Message class=\"login-msg msg\"></div>",
     "<DIV style=\"DISPLAY: none\" id=J_Message class=\"login-msg msg\"></DIV>", nullptr},
    {"style declarations joined by '; '", "<span style=\"color : red;font-weight:bold;\">x</span>",
     "<SPAN style=\"COLOR: red; FONT-WEIGHT: bold\">x</SPAN>", nullptr},
    {"style: a semicolon inside url() stays",
     "<span style=\"background:url(a;b.png) no-repeat\">x</span>",
     "<SPAN style=\"BACKGROUND: url(a;b.png) no-repeat\">x</SPAN>", nullptr},
    {"style changed by the page's script", "<span id=restyled style=\"color:red\">x</span>",
     "<SPAN id=restyled style=\"COLOR: red; DISPLAY: none\">x</SPAN>",
     "document.getElementById('restyled').style.display = 'none';"},
    {"text escapes", "<span>a &amp; b &lt;c&gt; d&nbsp;e \"q\"</span>",
     "<SPAN>a &amp; b &lt;c&gt; d&nbsp;e \"q\"</SPAN>", nullptr},
    {"comments are kept", "<span><!-- end order-info --></span>",
     "<SPAN><!-- end order-info --></SPAN>", nullptr},
    {"script text is not escaped", "<script type=text/x-template>if (a < b && c > d) {}</script>",
     "<SCRIPT type=text/x-template>if (a < b && c > d) {}</SCRIPT>", nullptr},
    {"white space between elements stays",
     "<p><span class=label>订单编号：</span> <span class=order-num>123</span></p>",
     "<P><SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>123</SPAN></P>", nullptr},
    {"tables carry the body section the DOM gives them",
     "<table><tr><td class=label>运单号：</td><td>YT1</td></tr></table>",
     "<TABLE><TBODY><TR><TD class=label>运单号：</TD><TD>YT1</TD></TR></TBODY></TABLE>", nullptr},
    {"consign page buttons",
     "<button class=\"confirm small-btn\" onclick=\"onsubmitForm()\">确定</button>"
     "<button class=\"confirm logis:otherConfirm small-btn\">确认</button>",
     "<BUTTON class=\"confirm small-btn\" onclick=onsubmitForm()>确定</BUTTON>"
     "<BUTTON class=\"confirm logis:otherConfirm small-btn\">确认</BUTTON>",
     nullptr},
};

// Builds the /rules page. For example, the first case becomes <div
// id=case0><div><span>x</span><b>y</b></div></div> followed by a newline.
QByteArray SerialiserPage() {
  QByteArray html = "<!DOCTYPE html><html><head><title>rules</title></head><body>";
  int n = 0;
  for (const SerialiserCase& c : kSerialiserCases) {
    html += "<div id=case" + QByteArray::number(n++) + ">" + c.fragment + "</div>\n";
  }
  return html + "</body></html>";
}

// Each case's holder is read on its own, then the whole body and the whole document, all from one
// load of /rules.
TEST_F(BrowserTest, SerialisesTheLiveDomInTheOldEnginesForm) {
  ASSERT_TRUE(Load(first_, "/rules"));
  int n = 0;
  for (const SerialiserCase& c : kSerialiserCases) {
    SCOPED_TRACE(c.rule);
    // A case's script runs just before that case is read. It changes only its own fragment, and
    // the live DOM, not the served markup, is what gets serialised.
    if (c.script) first_->RunScript(QString::fromUtf8(c.script));
    const QString id = QStringLiteral("case%1").arg(n++);
    const WebElement holder = first_->ElementById(id);
    ASSERT_FALSE(holder.IsNull()) << first_->LastError().toStdString();
    // The holder's own id=caseN comes out bare, by the same rule the cases check.
    EXPECT_EQ(holder.OuterHtml().toStdString(),
              ("<DIV id=" + id + ">").toStdString() + c.expected + "</DIV>");
  }

  const QString body = first_->BodyOuterHtml();
  // SerialiserPage puts nothing between <body> and the first div, so the body serialisation starts
  // straight with case0.
  EXPECT_TRUE(body.startsWith(QStringLiteral("<BODY><DIV id=case0>")))
      << body.left(80).toStdString();
  EXPECT_TRUE(body.endsWith(QStringLiteral("</BODY>")));
  // The document text starts at <HTML> with no doctype and ends with exactly the body
  // serialisation followed by </HTML>.
  const QString document = first_->GetDocumentText();
  EXPECT_TRUE(document.startsWith(QStringLiteral("<HTML><HEAD><TITLE>rules</TITLE></HEAD>")))
      << document.left(80).toStdString();
  EXPECT_TRUE(document.endsWith(body + QStringLiteral("</HTML>")));
}

// The /gbk route sends text/html with no charset. The expected text appears only if the bytes are
// decoded as GBK.
TEST_F(BrowserTest, PagesWithoutACharsetAreReadAsGbk) {
  ASSERT_TRUE(Load(first_, "/gbk"));
  EXPECT_EQ(first_->BodyOuterHtml().toStdString(), "<BODY><P>已卖出的宝贝</P></BODY>");
}

// ---- navigation, state and the shared session -------------------------------------------------

TEST_F(BrowserTest, AFreshBrowserHasNoDocument) {
  // A browser that has never navigated. Each query checked here returns an empty or null value
  // instead of failing.
  Browser fresh;
  EXPECT_EQ(fresh.GetReadyState(), Browser::Uninitialized);
  EXPECT_FALSE(fresh.Busy());
  EXPECT_FALSE(fresh.HasDocument());
  EXPECT_EQ(fresh.GetDocumentText(), QString());
  EXPECT_EQ(fresh.BodyOuterHtml(), QString());
  EXPECT_TRUE(fresh.ElementById(QStringLiteral("x")).IsNull());
  EXPECT_TRUE(fresh.Links().isEmpty());
}

TEST_F(BrowserTest, GetAndPostShareCookiesAndEndingTheSessionDropsSessionCookies) {
  // The spy is created before Navigate so the single completion is counted.
  QSignalSpy completed(first_, &Browser::documentComplete);
  first_->Navigate(server_->Url("/signin"));
  // Busy and Loading already hold right after Navigate returns, before any event loop has turned.
  EXPECT_TRUE(first_->Busy());
  EXPECT_EQ(first_->GetReadyState(), Browser::Loading);
  ASSERT_TRUE(Wait(first_));
  EXPECT_FALSE(first_->Busy());
  EXPECT_EQ(first_->GetReadyState(), Browser::Complete);
  ASSERT_EQ(completed.count(), 1);
  // The signal carries the loaded URL as a string. /signin sets one session cookie and one
  // persistent cookie.
  EXPECT_EQ(completed[0][0].toString(), server_->Base() + "/signin");

  // The other browser is signed in too: the profile is shared.
  ASSERT_TRUE(Load(second_, "/echo"));
  // /echo shows the request's method, Cookie header, content type and body in paragraphs with
  // those ids.
  EXPECT_EQ(second_->ElementById("method").InnerText(), "GET");
  const QString cookies = second_->ElementById("cookie").InnerText();
  EXPECT_TRUE(cookies.contains("sid=abc")) << cookies.toStdString();
  EXPECT_TRUE(cookies.contains("keep=1")) << cookies.toStdString();

  // The body is sent as given, already URL-encoded. The echo shows it unchanged, byte for byte.
  second_->NavigatePost(server_->Url("/echo"), "a=1&b=%E4%B8%AD+x");
  ASSERT_TRUE(Wait(second_));
  EXPECT_EQ(second_->ElementById("method").InnerText(), "POST");
  EXPECT_EQ(second_->ElementById("type").InnerText(), "application/x-www-form-urlencoded");
  EXPECT_EQ(second_->ElementById("body").InnerText(), "a=1&b=%E4%B8%AD+x");
  EXPECT_TRUE(second_->ElementById("cookie").InnerText().contains("sid=abc"));

  // Static, so it acts on the profile both browsers share. sid has no lifetime and goes; keep has
  // Max-Age=3600 and stays.
  Browser::EndBrowserSession();
  ASSERT_TRUE(Load(second_, "/echo"));
  const QString after = second_->ElementById("cookie").InnerText();
  EXPECT_FALSE(after.contains("sid=")) << after.toStdString();
  EXPECT_TRUE(after.contains("keep=1")) << "persistent cookies outlive the session";
}

TEST_F(BrowserTest, AConnectionWithoutAnswerShowsTheOldErrorPage) {
  // Listening and then closing leaves a port that was free a moment ago and now refuses
  // connections.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QString refused =
      QStringLiteral("http://127.0.0.1:%1/member/login.jhtml?style=mini").arg(probe.serverPort());
  probe.close();

  // Covers a refused connection and a served connection dropped without an answer. Each must give
  // exactly one documentComplete with the requested address, plus the network error page.
  for (const QString& address : {refused, server_->Base() + "/drop"}) {
    SCOPED_TRACE(address.toStdString());
    QSignalSpy completed(first_, &Browser::documentComplete);
    first_->Navigate(QUrl(address));
    ASSERT_TRUE(Wait(first_));
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed[0][0].toString(), address);
    EXPECT_TRUE(first_->HasDocument());
    const QString text = first_->GetDocumentText();
    EXPECT_TRUE(text.contains(QStringLiteral("您可以尝试以下操作:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<TITLE>")));
    const QString body = first_->BodyOuterHtml();
    EXPECT_TRUE(body.contains(QStringLiteral("<H1 id=mainTitle>此程序无法显示网页</H1>")))
        << body.toStdString();
    EXPECT_TRUE(first_->ShowsErrorPage());
  }

  // An address the engine cannot even request gives the same page.
  first_->Navigate(QUrl(QStringLiteral("no address")));
  // A string that does not parse as a URL still completes, with the error page in place.
  ASSERT_TRUE(Wait(first_));
  EXPECT_TRUE(first_->BodyOuterHtml().contains(QStringLiteral("此程序无法显示网页")));

  // The browser recovers with the next navigation.
  ASSERT_TRUE(Load(first_, "/echo"));
  // The /echo load replaces the error page, and ShowsErrorPage follows the load, not lasting
  // state.
  EXPECT_FALSE(first_->BodyOuterHtml().contains(QStringLiteral("此程序无法显示网页")));
  EXPECT_FALSE(first_->ShowsErrorPage());

  // A served page that merely holds the error page's words is no error page.
  server_->Route("GET", "/words", [](const Request&) {
    Response r;
    r.contentType = "text/html; charset=utf-8";
    r.body = QStringLiteral(
                 "<html><body><p>此程序无法显示网页</p><p>您可以尝试以下操作:</p>"
                 "</body></html>")
                 .toUtf8();
    return r;
  });
  ASSERT_TRUE(Load(first_, "/words"));
  EXPECT_TRUE(first_->BodyOuterHtml().contains(QStringLiteral("此程序无法显示网页")));
  EXPECT_FALSE(first_->ShowsErrorPage());
}

TEST_F(BrowserTest, AnHttpErrorAnswerIsNotTheNetworkErrorPage) {
  // A 500 with an empty body completes like any page. It is not swapped for the network error
  // page.
  QSignalSpy completed(first_, &Browser::documentComplete);
  ASSERT_TRUE(Load(first_, "/broken"));
  ASSERT_EQ(completed.count(), 1);
  EXPECT_EQ(completed[0][0].toString(), server_->Base() + "/broken");
  EXPECT_FALSE(first_->GetDocumentText().contains(QStringLiteral("您可以尝试以下操作:")));
}

TEST_F(BrowserTest, AnAnswerWithoutContentKeepsTheDocument) {
  // A 204 has no content, so the engine keeps the previous page. No completion is signalled, the
  // URL stays /echo, and its elements still answer.
  ASSERT_TRUE(Load(first_, "/echo"));
  QSignalSpy completed(first_, &Browser::documentComplete);
  first_->Navigate(server_->Url("/nothing"));
  // Wait still succeeds here, because the load ends with the browser no longer busy.
  EXPECT_TRUE(Wait(first_));
  EXPECT_EQ(completed.count(), 0);
  EXPECT_EQ(first_->Url(), server_->Url("/echo"));
  EXPECT_EQ(first_->ElementById("method").InnerText(), "GET");
}

TEST_F(BrowserTest, ACancelledWaitLeavesTheLoadIncomplete) {
  // A peer that accepts the connection and never answers.
  QTcpServer silent;
  // The silent server accepts connections but never reads from them or answers.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  first_->Navigate(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort())));
  // Cancels after 300 ms. WaitUntilComplete then returns false, and the load stays pending.
  QDeadlineTimer cancelAt(300);
  EXPECT_FALSE(first_->WaitUntilComplete([&] { return cancelAt.hasExpired(); }));
  EXPECT_TRUE(first_->Busy());
  EXPECT_NE(first_->GetReadyState(), Browser::Complete);

  // A new navigation replaces the load that never finished.
  ASSERT_TRUE(Load(first_, "/echo"));
  EXPECT_EQ(first_->ElementById("method").InnerText(), "GET");
}

// ---- elements and links -----------------------------------------------------------------------

class BrowserFormTest : public BrowserTest {
 protected:
  // Each form test starts from a freshly loaded /form, so what one test changes does not carry
  // into the next.
  void SetUp() override { ASSERT_TRUE(Load(first_, "/form")); }
};

TEST_F(BrowserFormTest, LooksElementsUpByNameIdentifierAndTag) {
  const WebElement user = first_->ElementByName("TPL_username");
  ASSERT_FALSE(user.IsNull());
  EXPECT_EQ(user.TagName(), "INPUT");
  // The value holds a colon and Chinese text, showing that it passes into the page unaltered.
  EXPECT_TRUE(user.SetValue("buyer:一号"));
  EXPECT_EQ(user.Value(), "buyer:一号");
  EXPECT_EQ(first_->ElementByName("TPL_password").TagName(), "INPUT") << "an identifier matches";
  EXPECT_TRUE(first_->ElementByName("nothing").IsNull());
  EXPECT_TRUE(first_->ElementById("nothing").IsNull());

  const WebElement check = first_->ElementById("J_SafeLoginCheck");
  ASSERT_TRUE(check.SetAttribute("checked", "true"));
  // type and id keep their document order, and checked is added last with the text it was given.
  EXPECT_EQ(check.OuterHtml(), "<INPUT type=checkbox id=J_SafeLoginCheck checked=true>");

  const QList<WebElement> inputs = first_->ElementsByTagName("input");
  // /form has four inputs: username, password, the checkbox and identCode1. The select and the
  // buttons are not counted.
  ASSERT_EQ(inputs.size(), 4);
  int marked = 0;
  for (const WebElement& input : inputs) {
    // A case-insensitive match on the markup finds identCode1 by its id or name attribute.
    if (input.OuterHtml().toLower().contains("identcode")) {
      ++marked;
      EXPECT_TRUE(input.SetValue("A,B,C"));
    }
  }
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(first_->ElementById("identCode1").Value(), "A,B,C");

  // Read in one call: the same elements in the same order, each with its markup, still usable.
  const QList<WebMarkedElement> withMarkup = first_->ElementsByTagNameWithMarkup("input");
  ASSERT_EQ(withMarkup.size(), inputs.size());
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(withMarkup[i].outerHtml, inputs[i].OuterHtml()) << i;
  }
  // Index 3 is identCode1. Writing through the marked element and reading through the plain one
  // shows both refer to the same node.
  EXPECT_TRUE(withMarkup[3].element.SetValue("D"));
  EXPECT_EQ(inputs[3].Value(), "D");
  // /form has no table, so the list is empty rather than an error.
  EXPECT_TRUE(first_->ElementsByTagNameWithMarkup("table").isEmpty());
}

TEST_F(BrowserFormTest, DropDownOptionsAndSelectedIndex) {
  const WebElement select = first_->ElementById("logis:LeSelector");
  // Four options, including the empty placeholder and a second ZTO, so the first-match rule below
  // has a duplicate to skip.
  EXPECT_EQ(select.OptionValues(), QStringList({"", "ZTO", "YTO", "ZTO"}));
  EXPECT_EQ(FindOptionByValue(select, "YTO"), 2);
  EXPECT_EQ(FindOptionByValue(select, "ZTO"), 1) << "the first match counts";
  EXPECT_EQ(FindOptionByValue(select, "zto"), -1) << "values compare exactly";
  EXPECT_EQ(FindOptionByValue(select, "SF"), -1);
  EXPECT_TRUE(select.SetSelectedIndex(2));
  EXPECT_EQ(select.SelectedIndex(), 2);
  EXPECT_TRUE(select.SetSelectedIndex(-1));
  EXPECT_EQ(select.SelectedIndex(), -1);

  const WebElement input = first_->ElementByName("TPL_username");
  // On an element that is not a select, the option lookup finds nothing and the selection calls
  // report -1 and failure.
  EXPECT_EQ(FindOptionByValue(input, ""), -1);
  EXPECT_EQ(input.SelectedIndex(), -1);
  EXPECT_FALSE(input.SetSelectedIndex(0));
}

TEST_F(BrowserFormTest, ScriptsRunInThePageAndClicksReachItsHandlers) {
  // Replacing confirm keeps the button's handler from blocking on a dialog. The script's last
  // expression, 1 + 2, is its result.
  EXPECT_EQ(first_->RunScript("window.confirm = function () { return true; }; 1 + 2").toInt(), 3);
  const QList<WebElement> buttons = first_->ElementsByTagName("button");
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0].OuterHtml(),
            QStringLiteral("<BUTTON type=button class=\"confirm small-btn\" "
                           "onclick=onsubmitForm()>确定</BUTTON>"));
  EXPECT_TRUE(buttons[0].Click());
  EXPECT_EQ(first_->ElementById("out").InnerText(), "confirmed");
  // A thrown error gives an invalid QVariant, not a value.
  EXPECT_FALSE(first_->RunScript("throw new Error('x')").isValid());
}

TEST_F(BrowserFormTest, LinksCarryAddressTextAndMarkupAndCanBeClicked) {
  const QList<WebLink> links = first_->Links();
  ASSERT_EQ(links.size(), 2);
  // href comes back resolved against the page address, while outerHtml keeps the attribute as
  // written, spaces in the text included.
  EXPECT_EQ(links[0].href, server_->Base() + "/echo?x=1");
  EXPECT_EQ(links[0].innerText.trimmed(), QStringLiteral("自己联系物流"));
  EXPECT_EQ(links[0].outerHtml, QStringLiteral("<A id=l1 href=\"/echo?x=1\"> 自己联系物流 </A>"));
  EXPECT_EQ(links[1].innerText, QStringLiteral("其他物流公司"));

  // This link's handler returns false, so the click changes #out and the address stays /form.
  EXPECT_TRUE(links[1].element.Click());
  EXPECT_TRUE(Wait(first_));
  EXPECT_EQ(first_->ElementById("out").InnerText(), "clicked other");
  EXPECT_EQ(first_->Url(), server_->Url("/form"));

  // The first link has no handler and navigates to its resolved href.
  EXPECT_TRUE(links[0].element.Click());
  ASSERT_TRUE(Wait(first_));
  EXPECT_EQ(first_->Url(), server_->Url("/echo?x=1"));
}

TEST_F(BrowserFormTest, AClickThatSubmitsIsWaitedForAndOldElementsGoStale) {
  const WebElement user = first_->ElementByName("TPL_username");
  ASSERT_TRUE(user.SetValue("seller1"));
  // The submit button posts the form to /echo.
  ASSERT_TRUE(first_->ElementById("go").Click());
  ASSERT_TRUE(Wait(first_));
  EXPECT_EQ(first_->ElementById("method").InnerText(), "POST");
  EXPECT_TRUE(first_->ElementById("body").InnerText().contains("TPL_username=seller1"));

  // The old element belongs to the replaced document. Reads give an empty value, writes fail, and
  // the failure sets LastError.
  EXPECT_EQ(user.Value(), QString());
  EXPECT_FALSE(user.SetValue("x"));
  EXPECT_FALSE(first_->LastError().isEmpty());
}

TEST_F(BrowserFormTest, DocumentCompleteHandlersCanDriveThePage) {
  // As the sign-in does: fill in and submit from inside the handler, then see the next document.
  QStringList seen;
  // Connected without a context object, so it must be disconnected before seen and the other
  // captures go out of scope.
  const QMetaObject::Connection connection =
      QObject::connect(first_, &Browser::documentComplete, [&](const QString& url) {
        seen << url;
        // Only the /form completion acts. The /echo completion is only recorded.
        if (!url.endsWith("/form")) return;
        first_->ElementByName("TPL_username").SetValue("buyer2");
        first_->ElementById("go").Click();
      });
  first_->Navigate(server_->Url("/form"));
  // Waited with qWait, not qWaitFor: qWaitFor sleeps between its event rounds, and the page's
  // script calls made from inside the handler then never get their answers.
  QDeadlineTimer limit(60000);
  while (seen.size() < 2 && !limit.hasExpired()) QTest::qWait(20);
  QObject::disconnect(connection);
  // Makes sure the /echo load has ended before its body is read.
  ASSERT_TRUE(Wait(first_));
  EXPECT_EQ(seen, QStringList({server_->Base() + "/form", server_->Base() + "/echo"}));
  EXPECT_TRUE(first_->ElementById("body").InnerText().contains("TPL_username=buyer2"));
}

// ---- pages ------------------------------------------------------------------------------------

void BrowserTest::AddRoutes() {
  // Each page is registered under its method and path. /echo is registered for both GET and POST.
  server_->Route("GET", "/rules", [](const Request&) { return Page(SerialiserPage()); });
  server_->Route("GET", "/gbk", [](const Request&) {
    Response r;
    r.contentType = "text/html";
    // The bytes are GBK and the content type has no charset, which is the case the GBK test
    // covers.
    r.body = QByteArray::fromStdString(
        Utf8ToGbk("<html><head><title>t</title></head><body><p>已卖出的宝贝</p></body></html>"));
    return r;
  });
  server_->Route("GET", "/signin", [](const Request&) {
    Response r = Page("<html><body><p>signed in</p></body></html>");
    // sid is a session cookie with no lifetime. keep lasts an hour, so EndBrowserSession removes
    // only sid.
    r.headers = {"Set-Cookie: sid=abc; Path=/", "Set-Cookie: keep=1; Path=/; Max-Age=3600"};
    return r;
  });
  // Echoes the method, the Cookie and Content-Type headers and the body, escaped, into elements
  // found by id.
  const auto echo = [](const Request& q) {
    return Page("<html><body><p id=method>" + Escaped(q.method) + "</p><p id=cookie>" +
                Escaped(q.headers.value("cookie")) + "</p><p id=type>" +
                Escaped(q.headers.value("content-type")) + "</p><p id=body>" + Escaped(q.body) +
                "</p></body></html>");
  };
  server_->Route("GET", "/echo", echo);
  server_->Route("POST", "/echo", echo);
  // A 500 with an empty body.
  server_->Route("GET", "/broken", [](const Request&) {
    Response r;
    r.status = 500;
    return r;
  });
  // Closes the connection without any answer.
  server_->Route("GET", "/drop", [](const Request&) {
    Response r;
    r.drop = true;
    return r;
  });
  // A 204, which the server sends with no Content-Type and an empty body.
  server_->Route("GET", "/nothing", [](const Request&) {
    Response r;
    r.status = 204;
    return r;
  });
  // The form posts to /echo. The select holds a duplicate value. The first button calls
  // onsubmitForm, which acts only if confirm returns true. The second link changes #out without
  // leaving the page.
  server_->Route("GET", "/form", [](const Request&) {
    return Page(R"html(<html><body>
<form name=orderForm method=post action=/echo>
<input name=TPL_username value="">
<input type=password id=TPL_password name=pw>
<input type=checkbox id=J_SafeLoginCheck>
<select id="logis:LeSelector" name=co><option value="">--</option><option value=ZTO>中通</option><option value=YTO>圆通</option><option value=ZTO>again</option></select>
<input id=identCode1 name=identCode>
<button type=button class="confirm small-btn" onclick="onsubmitForm()">确定</button>
<button id=go type=submit>提交</button>
</form>
<a id=l1 href="/echo?x=1"> 自己联系物流 </a>
<a href="#" onclick="document.getElementById('out').textContent = 'clicked other'; return false;">其他物流公司</a>
<div id=out></div>
<script>function onsubmitForm() { if (confirm('ok?')) document.getElementById('out').textContent = 'confirmed'; }</script>
</body></html>)html");
  });
}

}  // namespace
}  // namespace dovecart

// Browser::PrepareProcess is called before the QApplication is built. InitGoogleTest then takes
// its own flags from the arguments.
int main(int argc, char** argv) {
  dovecart::Browser::PrepareProcess();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
