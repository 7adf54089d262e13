#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace dovecart {

class Browser;
class BrowserPage;

// A reference to one element of the document a Browser showed when the element was looked up.
// It goes stale when the browser loads another document: every operation on a stale or null
// element fails (false, empty text, -1) without touching the new document.
class WebElement {
 public:
  WebElement() = default;
  bool IsNull() const { return index_ < 0 || browser_.isNull(); }
  explicit operator bool() const { return !IsNull(); }
  // The look-up itself failed (a script error or no answer in time), which is not the same as a
  // page without such an element; LastError() of the browser says why.
  bool LookupFailed() const { return lookupFailed_; }

  QString TagName() const;  // upper case: "INPUT", "SELECT"
  QString Value() const;
  bool SetValue(const QString& value) const;
  bool SetAttribute(const QString& name, const QString& value) const;
  bool Click() const;
  QString OuterHtml() const;  // IE form, see Browser::BodyOuterHtml
  QString InnerText() const;

  // Drop-down lists. OptionValues is empty and SelectedIndex -1 for any other element.
  QStringList OptionValues() const;
  int SelectedIndex() const;
  bool SetSelectedIndex(int index) const;  // -1 leaves no option selected

 private:
  friend class Browser;
  QVariant Call(const char* op, const QVariantList& extra = {}) const;

  QPointer<Browser> browser_;
  QString token_;
  int index_ = -1;
  bool lookupFailed_ = false;
};

// One entry of the document's link collection, read in one pass.
struct WebLink {
  QString href;       // the link's address, resolved against the document
  QString innerText;  // as rendered, untrimmed
  QString outerHtml;  // IE form
  WebElement element;
};

// An element with its outer markup (IE form), read together.
struct WebMarkedElement {
  WebElement element;
  QString outerHtml;
};

// The index of the first option of a drop-down list whose value equals `value` exactly, -1 when
// none does (or when the element is no drop-down list).
int FindOptionByValue(const WebElement& select, const QString& value);

// The embedded browser: a QWebEngineView on the one profile that every Browser of the process
// shares, so all of them share cookies, as the old control's instances shared the WinINet session.
// The profile is off the record: cookies live in memory only and no session survives the run.
//
// QtWebEngine answers asynchronously; every call here waits for its answer in a local event loop
// (pending window messages keep being processed, as the old control's calls did) with a time-out
// (ScriptTimeout). A call that times out gives the failure value and sets LastError.
//
// The widget must stay shown. A page whose view was never shown never answers scripts, so a
// window that wants its browsers out of sight stacks them behind other widgets (lower()/raise())
// instead of hiding them.
//
// Documents: only top-level documents are reported; QtWebEngine exposes no per-frame load events.
// Pages without a declared charset are read as GBK, the default of the old control on the systems
// the program serves.
class Browser : public QWidget {
  Q_OBJECT

 public:
  // The old control's READYSTATE values.
  enum ReadyState { Uninitialized = 0, Loading = 1, Loaded = 2, Interactive = 3, Complete = 4 };

  explicit Browser(QWidget* parent = nullptr);
  ~Browser() override;

  // Call before the QApplication exists: QtWebEngine needs shared OpenGL contexts, and as root
  // Chromium refuses to start with its sandbox on.
  static void PrepareProcess();

  // The profile shared by every browser of the process.
  static QWebEngineProfile* SharedProfile();

  // Ends the browser session: drops the session cookies of every browser (persistent cookies stay).
  // Returns once the cookie store has confirmed the removal (or after a short time-out).
  static void EndBrowserSession();

  void Navigate(const QUrl& url);
  // Navigates with post data; `contentType` becomes the request's Content-Type header.
  void NavigatePost(const QUrl& url, const QByteArray& body,
                    const QByteArray& contentType = "application/x-www-form-urlencoded");

  // Busy from a navigation request until its document is complete. A click or a script may start
  // a navigation only a moment after it returns, so the browser also counts as busy for a short
  // while after each, until that navigation shows up or the moment has passed.
  bool Busy() const;
  ReadyState GetReadyState() const { return ready_; }
  bool HasDocument() const { return hasDocument_; }
  // True while the document is the error page shown for a navigation that failed at the network
  // level (see BrowserErrorPageHtml), whatever the text of any page says.
  bool ShowsErrorPage() const { return showsErrorPage_; }
  QUrl Url() const;  // address of the current document

  // Processes window messages until the browser is not busy and its document is complete, or until
  // `cancelled` (polled) gives true. No time limit. True when the document is complete.
  bool WaitUntilComplete(const std::function<bool()>& cancelled = {});

  // Top-level navigations requested so far (by the program, a click or a page script).
  quint64 NavigationCount() const { return navigationGeneration_; }
  // Processes window messages until a navigation after the count `since` has been requested,
  // `timeoutMs` has passed or `cancelled` (polled) gives true. True when one was requested: what
  // a click started, however long the page took to start it.
  bool WaitForNavigation(quint64 since, int timeoutMs, const std::function<bool()>& cancelled = {});

  // The document's markup: the IE form (see BodyOuterHtml) of the whole document element, from
  // "<HTML>" to "</HTML>". Empty while the browser has no document.
  QString GetDocumentText();

  // The outer markup of the body in the old control's serialisation, produced from the live DOM:
  // - tag names in upper case; void elements (BR, INPUT, IMG, HR, META, LINK, AREA, ...) have no
  //   end tag;
  // - attributes in document order with their names as the DOM holds them; a value is written bare
  //   unless it is empty or holds a blank, tab, line break, '"', '\'', '=', '<', '>' or '`', then
  //   it is quoted with '"'; names holding '-' are always quoted. Inside values '&' becomes
  //   "&amp;", '"' "&quot;", '<' "&lt;", '>' "&gt;" and U+00A0 "&nbsp;";
  // - style is rewritten as "NAME: value" declarations (upper-case names) joined by "; ";
  // - text escapes '&', '<', '>' and U+00A0 ("&nbsp;"), except inside SCRIPT, STYLE and the other
  //   raw-text elements; comments are kept as "<!--...-->".
  // Empty while the browser has no document.
  QString BodyOuterHtml();

  // First element whose name or identifier is `name` (the document's all.item(name, 0)).
  WebElement ElementByName(const QString& name);
  WebElement ElementById(const QString& id);
  QList<WebElement> ElementsByTagName(const QString& tag);
  // The same elements with the outer markup each had at that moment, in one call into the page
  // instead of one for each element.
  QList<WebMarkedElement> ElementsByTagNameWithMarkup(const QString& tag);
  QList<WebLink> Links();

  // Runs a script in the page's own scripting context (it sees and may replace the page's
  // globals, e.g. window.confirm) and gives its value; an invalid QVariant on an error or time-out.
  QVariant RunScript(const QString& script);

  int ScriptTimeout() const { return scriptTimeoutMs_; }
  void SetScriptTimeout(int ms) { scriptTimeoutMs_ = ms; }
  QString LastError() const { return lastError_; }

  // The engine's view; made on first use (see Page()).
  QWebEngineView* View();

 signals:
  // After each finished top-level load, also for an error page; `url` is the document's address
  // (for the error page of a failed navigation, the address that failed). By then the page
  // answers scripts.
  void documentComplete(const QString& url);
  // A page script called alert, confirm or prompt (`kind`); it was answered without a window.
  void pageDialog(const QString& kind, const QString& text);
  // A top-level page began loading (`waiting`), or its load ended in any way.
  void pageWait(const QUrl& url, bool waiting);

 private:
  friend class WebElement;
  friend class BrowserPage;

  // The engine's page and view are made on first use, not with the browser: the first one starts
  // the engine (its helper processes and profile), which the window need not wait for at start.
  BrowserPage* Page();
  void StartNavigation();
  void OnLoadingChanged(const QWebEngineLoadingInfo& info);
  void OnNavigationRequested();
  void ShowErrorPage(const QUrl& url);
  void FinishLoad(const QUrl& url);
  // Returns once the page answers scripts (or after a few short probes that go unanswered).
  void AwaitScripting();
  void NoteAction();
  // Runs a call of our DOM helper (in a world of its own, apart from the page's scripts).
  // `failed` (optional) tells a call that did not answer or raised an error from one whose
  // answer is empty.
  QVariant CallHelper(const char* op, const QVariantList& args, bool* failed = nullptr);
  WebElement LookUp(const char* op, const QString& key);
  WebElement MakeElement(const QVariant& handle);
  // Runs `script` in `world` and waits for its value.
  QVariant Evaluate(const QString& script, quint32 world, bool* ok);

  QWebEngineView* view_ = nullptr;
  BrowserPage* page_ = nullptr;
  ReadyState ready_ = Uninitialized;
  bool hasDocument_ = false;
  bool navigationPending_ = false;
  bool loading_ = false;
  bool errorPagePending_ = false;
  bool showsErrorPage_ = false;
  quint64 navigationGeneration_ = 0;
  QDeadlineTimer actionGrace_{0};
  int scriptTimeoutMs_ = 30000;
  QString lastError_;
};

// The markup shown in place of a document that could not be loaded at the network level: the
// texts of the old control's own error page, with the failed address.
QString BrowserErrorPageHtml(const QString& failedUrl);

}  // namespace dovecart
