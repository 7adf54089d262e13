#include "web/Browser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace dovecart {

namespace {

const char kDomHelper[] =
#include "web/BrowserDom.js.inc"
    ;

// How long a click may take to start the navigation it causes before the browser stops counting
// as busy. The renderer starts a form submission in a task of its own, a few milliseconds after the
// click's script has answered.
constexpr int kClickGraceMs = 300;

// net::ERR_ABORTED: a navigation cancelled by a newer one, a download or an empty answer.
constexpr int kErrAborted = -3;

// The session cookies of the shared profile, mirrored from the cookie store's notifications so that
// ending the session can wait until the store has really dropped them.
struct SessionCookies {
  QSet<QByteArray> keys;
  QPointer<QEventLoop> waiter;
};

SessionCookies& Sessions() {
  static SessionCookies sessions;
  return sessions;
}

QByteArray CookieKey(const QNetworkCookie& c) {
  return c.name() + '\x1f' + c.domain().toUtf8() + '\x1f' + c.path().toUtf8();
}

// Whether windows of this platform are drawn with OpenGL. The offscreen platform is not, even
// where it can make an OpenGL context (with an X display at hand it makes one through GLX): an
// OpenGL widget there is refused and takes the program down.
bool PlatformHasOpenGL() {
  static const bool has = [] {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
      return false;
    QOpenGLContext context;
    return context.create();
  }();
  return has;
}

}  // namespace

// The page: reports every top-level navigation as it is requested, before its load starts.
class BrowserPage : public QWebEnginePage {
 public:
  BrowserPage(QWebEngineProfile* profile, Browser* browser)
      : QWebEnginePage(profile, browser), browser_(browser) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (isMainFrame && browser_) browser_->OnNavigationRequested();
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
  }

  // A page's alert, confirm and prompt never open a window: an unattended run must not stop on
  // a modal box. Confirm is answered yes, prompt with its default text.
  void javaScriptAlert(const QUrl&, const QString& msg) override {
    if (browser_) emit browser_->pageDialog(QStringLiteral("alert"), msg);
  }
  bool javaScriptConfirm(const QUrl&, const QString& msg) override {
    if (browser_) emit browser_->pageDialog(QStringLiteral("confirm"), msg);
    return true;
  }
  bool javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue,
                        QString* result) override {
    if (browser_) emit browser_->pageDialog(QStringLiteral("prompt"), msg);
    if (result) *result = defaultValue;
    return true;
  }

 private:
  QPointer<Browser> browser_;
};

// ---- WebElement -------------------------------------------------------------------------------

QVariant WebElement::Call(const char* op, const QVariantList& extra) const {
  if (IsNull()) return {};
  QVariantList args{token_, index_};
  args += extra;
  return browser_->CallHelper(op, args);
}

QString WebElement::TagName() const {
  return Call("tag").toString();
}
QString WebElement::Value() const {
  return Call("value").toString();
}
bool WebElement::SetValue(const QString& value) const {
  return Call("setValue", {value}).toBool();
}
bool WebElement::SetAttribute(const QString& name, const QString& value) const {
  return Call("setAttribute", {name, value}).toBool();
}
bool WebElement::Click() const {
  const bool clicked = Call("click").toBool();
  if (clicked && browser_) browser_->NoteAction();
  return clicked;
}
QString WebElement::OuterHtml() const {
  return Call("outer").toString();
}
QString WebElement::InnerText() const {
  return Call("inner").toString();
}
QStringList WebElement::OptionValues() const {
  return Call("options").toStringList();
}
int WebElement::SelectedIndex() const {
  const QVariant v = Call("selectedIndex");
  return v.isValid() ? v.toInt() : -1;
}
bool WebElement::SetSelectedIndex(int index) const {
  return Call("setSelectedIndex", {index}).toBool();
}

int FindOptionByValue(const WebElement& select, const QString& value) {
  return static_cast<int>(select.OptionValues().indexOf(value));
}

// ---- Browser ----------------------------------------------------------------------------------

Browser::Browser(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The view's drawing surface (OpenGL) arrives only once its page has started, a turn of the
  // event loop after the window holding it was shown; Qt then destroys that window's native
  // window and makes a new one for OpenGL, and under a window manager the new one may never
  // show (the main window flashed and vanished). A hidden OpenGL child from the start makes the
  // window be created for OpenGL at once, so it is never made again (the engine itself starts
  // on first use).
  // Only where the platform draws with OpenGL at all (the offscreen platform does not: a window
  // made for OpenGL there would have nothing to draw with).
  if (PlatformHasOpenGL()) {
    auto* surfaceHint = new QOpenGLWidget(this);
    surfaceHint->setObjectName(QStringLiteral("BrowserSurfaceHint"));
    surfaceHint->hide();
  }
}

Browser::~Browser() {
  // The page must go before the view that shows it.
  if (view_) view_->setPage(nullptr);
  delete page_;
}

BrowserPage* Browser::Page() {
  if (!page_) {
    view_ = new QWebEngineView(this);
    page_ = new BrowserPage(SharedProfile(), this);
    view_->setPage(page_);
    layout()->addWidget(view_);
    // Shown with the browser, as a view made with it would be: a page never shown answers no
    // scripts.
    view_->show();
    connect(page_, &QWebEnginePage::loadingChanged, this, &Browser::OnLoadingChanged);
    // The DOM helper comes with every document, in its own world, so a call sends only itself
    // instead of the whole helper each time.
    QWebEngineScript helper;
    helper.setName(QStringLiteral("dovecart-dom"));
    helper.setSourceCode(QString::fromUtf8(kDomHelper));
    helper.setWorldId(QWebEngineScript::ApplicationWorld);
    helper.setInjectionPoint(QWebEngineScript::DocumentCreation);
    helper.setRunsOnSubFrames(false);
    page_->scripts().insert(helper);
  }
  return page_;
}

QWebEngineView* Browser::View() {
  Page();
  return view_;
}

void Browser::PrepareProcess() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef Q_OS_UNIX
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
#endif
}

QWebEngineProfile* Browser::SharedProfile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    // No storage name: off the record, everything in memory.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->settings()->setDefaultTextEncoding(QStringLiteral("GBK"));
    // The embedded browser shows no page icons: fetching /favicon.ico after each new page would
    // only be one more request, started by the engine on its own beside the download's own
    // one-at-a-time requests.
    profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    profile->settings()->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    QWebEngineCookieStore* store = profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, [](const QNetworkCookie& c) {
      if (c.isSessionCookie()) {
        Sessions().keys.insert(CookieKey(c));
      } else {
        Sessions().keys.remove(CookieKey(c));
      }
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, [](const QNetworkCookie& c) {
      SessionCookies& s = Sessions();
      s.keys.remove(CookieKey(c));
      if (s.keys.isEmpty() && s.waiter) s.waiter->quit();
    });
  }
  return profile;
}

void Browser::EndBrowserSession() {
  SharedProfile()->cookieStore()->deleteSessionCookies();
  SessionCookies& s = Sessions();
  if (s.keys.isEmpty()) return;
  QEventLoop loop;
  s.waiter = &loop;
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  s.waiter = nullptr;
}

void Browser::StartNavigation() {
  ++navigationGeneration_;
  navigationPending_ = true;
  errorPagePending_ = false;
  showsErrorPage_ = false;
  actionGrace_ = QDeadlineTimer(0);
  ready_ = Loading;
}

void Browser::Navigate(const QUrl& url) {
  StartNavigation();
  if (!url.isValid() || url.scheme().isEmpty()) {
    // The engine ignores such an address; the old control showed its error page.
    navigationPending_ = false;
    ShowErrorPage(url);
    return;
  }
  Page()->load(url);
}

void Browser::NavigatePost(const QUrl& url, const QByteArray& body, const QByteArray& contentType) {
  QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
  request.setPostData(body);
  request.setHeader("Content-Type", contentType);
  StartNavigation();
  Page()->load(request);
}

bool Browser::Busy() const {
  return navigationPending_ || loading_ || errorPagePending_ || !actionGrace_.hasExpired();
}

QUrl Browser::Url() const {
  return page_ ? page_->url() : QUrl();
}

void Browser::NoteAction() {
  actionGrace_ = QDeadlineTimer(kClickGraceMs);
}

void Browser::OnNavigationRequested() {
  // Whatever was scheduled for the previous navigation (an error page) is void now.
  ++navigationGeneration_;
  navigationPending_ = true;
  actionGrace_ = QDeadlineTimer(0);
  ready_ = Loading;
}

void Browser::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
  // A navigation that interrupts another one reports no start of its own, only its end: any end
  // settles the requested navigation.
  if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) navigationPending_ = false;
  emit pageWait(info.url(), info.status() == QWebEngineLoadingInfo::LoadStartedStatus);
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      navigationPending_ = false;
      loading_ = true;
      ready_ = Loading;
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      FinishLoad(info.url());
      return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (info.errorCode() == kErrAborted) break;
      if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // The server answered; its page (or Chromium's page for an empty answer) stands.
        FinishLoad(info.url());
        return;
      }
      ShowErrorPage(info.url());
      return;
  }
  // Stopped or aborted: the previous document, if any, stays.
  loading_ = false;
  if (!errorPagePending_) ready_ = hasDocument_ ? Complete : Uninitialized;
}

void Browser::ShowErrorPage(const QUrl& url) {
  // No answer at all (refused, reset, name not found): show the old control's error page in place
  // of Chromium's. Loaded from the event loop, not from inside the engine's notification.
  loading_ = false;
  errorPagePending_ = true;
  const quint64 generation = navigationGeneration_;
  QTimer::singleShot(0, this, [this, generation, url] {
    if (generation != navigationGeneration_ || !errorPagePending_) return;
    Page()->setHtml(BrowserErrorPageHtml(url.toString()), url);
  });
}

void Browser::FinishLoad(const QUrl& url) {
  // The state turns complete together with the signal, from the event loop, so a page wait never
  // sees a complete document whose documentComplete handlers have not run yet. Until then the
  // browser stays busy; a navigation requested meanwhile owns the state.
  loading_ = true;
  const quint64 generation = navigationGeneration_;
  QMetaObject::invokeMethod(
      this,
      [this, generation, url] {
        QPointer<Browser> self(this);
        if (generation == navigationGeneration_) AwaitScripting();
        if (!self) return;
        if (generation == navigationGeneration_) {
          loading_ = false;
          showsErrorPage_ = errorPagePending_;
          errorPagePending_ = false;
          ready_ = Complete;
        }
        hasDocument_ = true;
        emit documentComplete(url.toString());
      },
      Qt::QueuedConnection);
}

void Browser::AwaitScripting() {
  // Right after a load QtWebEngine may drop the first script request without ever answering it.
  // Short probes, repeated until one is answered, take that moment before anyone reads the page.
  QPointer<Browser> self(this);
  const int saved = scriptTimeoutMs_;
  const QString savedError = lastError_;
  scriptTimeoutMs_ = 250;
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool ok = false;
    Evaluate(QStringLiteral("1"), QWebEngineScript::ApplicationWorld, &ok);
    if (!self) return;
    if (ok) break;
  }
  scriptTimeoutMs_ = saved;
  lastError_ = savedError;
}

bool Browser::WaitUntilComplete(const std::function<bool()>& cancelled) {
  QPointer<Browser> self(this);
  while (self && Busy() && !(cancelled && cancelled())) {
    // Woken the moment the load state changes; the short tick only looks at the cancel request
    // and at the end of a click's grace.
    QEventLoop loop;
    connect(this, &Browser::documentComplete, &loop, &QEventLoop::quit);
    connect(page_, &QWebEnginePage::loadingChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(20, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return self && !Busy() && ready_ == Complete;
}

bool Browser::WaitForNavigation(quint64 since, int timeoutMs,
                                const std::function<bool()>& cancelled) {
  QPointer<Browser> self(this);
  const QDeadlineTimer deadline(timeoutMs);
  while (self && navigationGeneration_ <= since && !deadline.hasExpired() &&
         !(cancelled && cancelled())) {
    QEventLoop loop;
    connect(Page(), &QWebEnginePage::loadingChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(20, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return self && navigationGeneration_ > since;
}

QVariant Browser::Evaluate(const QString& script, quint32 world, bool* ok) {
  // The answer may come after the wait gave up, when this frame is gone: the callback holds only
  // the shared record.
  struct Pending {
    bool done = false;
    QVariant value;
    QPointer<QEventLoop> loop;
  };
  auto pending = std::make_shared<Pending>();
  Page()->runJavaScript(script, world, [pending](const QVariant& value) {
    pending->done = true;
    pending->value = value;
    if (pending->loop) pending->loop->quit();
  });
  if (!pending->done) {
    QPointer<Browser> self(this);
    QEventLoop loop;
    pending->loop = &loop;
    QTimer::singleShot(scriptTimeoutMs_, &loop, &QEventLoop::quit);
    loop.exec();
    pending->loop = nullptr;
    if (!self) {
      *ok = false;
      return {};
    }
  }
  *ok = pending->done;
  if (!pending->done) {
    lastError_ = QStringLiteral("the page gave no answer within %1 ms").arg(scriptTimeoutMs_);
  }
  return pending->value;
}

QVariant Browser::CallHelper(const char* op, const QVariantList& args, bool* failed) {
  if (failed) *failed = true;
  // The arguments may hold a password being filled in: every copy made here is wiped once the
  // page has the script, and none is ever written anywhere.
  QByteArray call =
      QJsonDocument(QJsonArray{QString::fromLatin1(op), QJsonArray::fromVariantList(args)})
          .toJson(QJsonDocument::Compact);
  QString decoded = QString::fromUtf8(call);
  // The helper normally came with the document; a document made without it (written by a
  // script) gets it sent along.
  QString script =
      QStringLiteral("(typeof __dovecartDom === 'function') ? __dovecartDom.apply(null, ");
  script += decoded;
  script += QStringLiteral(") : {missing: true};");
  bool ok = false;
  QPointer<Browser> self(this);
  QVariant result = Evaluate(script, QWebEngineScript::ApplicationWorld, &ok);
  if (ok && self && result.toMap().value(QStringLiteral("missing")).toBool()) {
    script.fill(QChar(0));
    script = QString::fromUtf8(kDomHelper);
    script += QStringLiteral("__dovecartDom.apply(null, ");
    script += decoded;
    script += QStringLiteral(");");
    result = Evaluate(script, QWebEngineScript::ApplicationWorld, &ok);
  }
  call.fill('\0');
  decoded.fill(QChar(0));
  script.fill(QChar(0));
  if (!ok || !self) return {};
  const QVariantMap answer = result.toMap();
  if (!answer.value(QStringLiteral("ok")).toBool()) {
    lastError_ = answer.value(QStringLiteral("e")).toString();
    if (lastError_.isEmpty()) lastError_ = QStringLiteral("the page gave no usable answer");
    return {};
  }
  if (failed) *failed = false;
  return answer.value(QStringLiteral("v"));
}

WebElement Browser::LookUp(const char* op, const QString& key) {
  if (!hasDocument_) return {};
  bool failed = false;
  WebElement element = MakeElement(CallHelper(op, {key}, &failed));
  element.lookupFailed_ = failed;
  return element;
}

WebElement Browser::MakeElement(const QVariant& handle) {
  WebElement element;
  const QVariantMap map = handle.toMap();
  if (map.isEmpty()) return element;
  element.browser_ = this;
  element.token_ = map.value(QStringLiteral("t")).toString();
  element.index_ = map.value(QStringLiteral("i")).toInt();
  return element;
}

QString Browser::GetDocumentText() {
  if (!hasDocument_) return {};
  return CallHelper("document", {}).toString();
}

QString Browser::BodyOuterHtml() {
  if (!hasDocument_) return {};
  return CallHelper("body", {}).toString();
}

WebElement Browser::ElementByName(const QString& name) {
  return LookUp("byName", name);
}

WebElement Browser::ElementById(const QString& id) {
  return LookUp("byId", id);
}

QList<WebElement> Browser::ElementsByTagName(const QString& tag) {
  QList<WebElement> elements;
  if (!hasDocument_) return elements;
  const QVariantList handles = CallHelper("byTag", {tag}).toList();
  for (const QVariant& h : handles) elements.append(MakeElement(h));
  return elements;
}

QList<WebMarkedElement> Browser::ElementsByTagNameWithMarkup(const QString& tag) {
  QList<WebMarkedElement> elements;
  if (!hasDocument_) return elements;
  const QVariantList entries = CallHelper("byTagMarkup", {tag}).toList();
  for (const QVariant& entry : entries) {
    const QVariantMap map = entry.toMap();
    elements.append({MakeElement(map.value(QStringLiteral("h"))),
                     map.value(QStringLiteral("html")).toString()});
  }
  return elements;
}

QList<WebLink> Browser::Links() {
  QList<WebLink> links;
  if (!hasDocument_) return links;
  const QVariantList entries = CallHelper("links", {}).toList();
  for (const QVariant& entry : entries) {
    const QVariantMap map = entry.toMap();
    WebLink link;
    link.href = map.value(QStringLiteral("href")).toString();
    link.innerText = map.value(QStringLiteral("text")).toString();
    link.outerHtml = map.value(QStringLiteral("html")).toString();
    link.element = MakeElement(map.value(QStringLiteral("h")));
    links.append(link);
  }
  return links;
}

QVariant Browser::RunScript(const QString& script) {
  bool ok = false;
  return Evaluate(script, QWebEngineScript::MainWorld, &ok);
}

QString BrowserErrorPageHtml(const QString& failedUrl) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>无法显示网页</title>"
             "</head><body><h1 id=\"mainTitle\">此程序无法显示网页</h1>"
             "<h2>最可能的原因:</h2><ul><li>未连接到 Internet。</li><li>该网站遇到了问题。</li>"
             "<li>在地址中可能存在键入错误。</li></ul>"
             "<h2>您可以尝试以下操作:</h2><ul><li>检查网络连接是否正常。</li>"
             "<li>检查地址是否正确。</li><li>稍后刷新此网页。</li></ul><p id=\"failedUrl\">") +
         failedUrl.toHtmlEscaped() + QStringLiteral("</p></body></html>");
}

}  // namespace dovecart
