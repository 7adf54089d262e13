// What the start leaves for later: the browsers' engine is started by a browser's first use, not
// before the window shows; the browser then works as one made with its engine would.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QWebEngineView>

#include "app/MainWindow.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "web/Browser.h"

namespace dovecart {
namespace {

using test::TestProgram;

TEST(StartUp, TheBrowserEngineWaitsForTheFirstBrowserThatIsUsed) {
  TestProgram program;
  TfrmMain& window = program.OpenWindow();
  ASSERT_TRUE(program.WaitForSetup());
  // Shown, set up, lists loaded: no browser has made its engine view yet.
  EXPECT_TRUE(window.findChildren<QWebEngineView*>().isEmpty());

  auto* browser = test::Find<Browser>(window, "_WebBrowserLogin");
  EXPECT_TRUE(browser->Url().isEmpty());
  EXPECT_FALSE(browser->HasDocument());
  browser->Navigate(QUrl(QStringLiteral("data:text/html,<p id=x>ready</p>")));
  const QDeadlineTimer limit(30000);
  ASSERT_TRUE(browser->WaitUntilComplete([&] { return limit.hasExpired(); }));
  // Made in the browser, shown with it (a view never shown answers no scripts), and answering.
  ASSERT_EQ(window.findChildren<QWebEngineView*>().size(), 1);
  EXPECT_EQ(browser->View()->parentWidget(), browser);
  EXPECT_FALSE(browser->View()->isHidden());
  EXPECT_EQ(browser->RunScript(QStringLiteral("document.getElementById('x').textContent")),
            QStringLiteral("ready"));
  // The other browsers still have none.
  EXPECT_TRUE(
      test::Find<Browser>(window, "_WebBrowserSource")->findChildren<QWebEngineView*>().isEmpty());
}

}  // namespace
}  // namespace dovecart
