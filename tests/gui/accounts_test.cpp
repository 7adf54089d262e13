// The account list and editor, driven as the user drives them, against a real data store.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "accounts/TfrmAccountAdmin.h"
#include "crypto/Keys.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "support/ScriptedPrompter.h"
#include "support/TestPaths.h"
#include "support/TestStore.h"
#include "ui/AppContext.h"

namespace dovecart::test {
namespace {

using Icon = Prompter::Icon;
// Title that the prompter is scripted to expect on the warnings and yes/no questions below.
const QString kTip = QStringLiteral("提示");

// Catches what the editor hands to the desktop's browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every URL passed to open, in arrival order; the browser test expects exactly one.
  QList<QUrl> urls;
 public slots:
  // QDesktopServices calls this slot by the name given to setUrlHandler, passing the QUrl, so the
  // name and signature must stay as they are.
  void open(const QUrl& url) { urls << url; }
};

// One account as it is typed into the editor. ntype is the purpose combo index: 0 lists as buyer,
// 1 as seller. appkeyB checks radio B instead of A.
struct Entry {
  Entry(int ntype_, QString name_, QString password_, QString remark_ = {}, QString session_ = {},
        QString refreshToken_ = {}, bool appkeyB_ = false)
      : ntype(ntype_),
        name(std::move(name_)),
        password(std::move(password_)),
        remark(std::move(remark_)),
        session(std::move(session_)),
        refreshToken(std::move(refreshToken_)),
        appkeyB(appkeyB_) {}
  int ntype;
  QString name;
  QString password;
  QString remark;
  QString session;
  QString refreshToken;
  bool appkeyB;
};

// Each test gets a fresh temporary directory and data store. The admin window is built only on
// first use, so a test can change parameters before the window reads them.
class AccountDialogs : public ::testing::Test {
 protected:
  void SetUp() override { store_ = MakeTestDataStore(dir_.path()); }
  // Destroys the window first, then checks that every scripted prompt was consumed.
  void TearDown() override {
    admin_.reset();
    prompter_.Verify();
  }

  Database& db() { return *store_.db; }

  // Creates, shows and fills the window from the database once. Later calls reuse it until admin_
  // is reset.
  TfrmAccountAdmin& Admin() {
    if (!admin_) {
      admin_ =
          std::make_unique<TfrmAccountAdmin>(AccountDialogContext{db(), store_.keys, prompter_});
      admin_->show();
      admin_->RefreshData();
    }
    return *admin_;
  }

  // Runs `open` (which shows the editor modally); once the editor shows, `act` fills it and
  // "确认" is pressed. Gives whether the editor closed with OK; an editor that stayed open is
  // cancelled after `whileOpen` has looked at it.
  bool Edit(const std::function<void()>& open, const std::function<void(TfrmAccountModi&)>& act,
            const std::function<void(TfrmAccountModi&)>& whileOpen = {}) {
    // The editor is owned by the admin window and reused for every add and change.
    TfrmAccountModi& ed = *Admin().frmAccountModi;
    bool accepted = false;
    // open() blocks in the editor's modal loop. This zero-delay timer lets the queued lambda run
    // inside that loop, once the editor is on screen.
    QTimer::singleShot(0, &ed, [&] {
      EXPECT_TRUE(ed.isVisible());
      act(ed);
      // If validation refuses the input, the editor stays visible. whileOpen then inspects it, and
      // Cancel ends the modal loop so open() can return. accepted stays false in that case.
      QTest::mouseClick(ed.OK, Qt::LeftButton);
      if (ed.isVisible()) {
        if (whileOpen) whileOpen(ed);
        QTest::mouseClick(ed.CancelButton, Qt::LeftButton);
      } else {
        // Only a closed editor counts; its dialog result tells OK from any other close.
        accepted = ed.result() == QDialog::Accepted;
      }
    });
    open();
    return accepted;
  }

  static void Fill(TfrmAccountModi& ed, const Entry& e) {
    // When the purpose combo is disabled (API way), its locked value wins and Entry::ntype is
    // ignored. For example, ApiWayListsAndCreatesSellersOnly passes 0 and the row is stored with
    // ntype 1.
    if (ed.nType->isEnabled()) ed.nType->setCurrentIndex(e.ntype);
    ed.UserName->setText(e.name);
    ed.Password->setText(e.password);
    ed.Remark->setPlainText(e.remark);
    ed.session->setText(e.session);
    ed.refresh_token->setText(e.refreshToken);
    (e.appkeyB ? ed.B : ed.A)->setChecked(true);
  }

  bool AddAccount(const Entry& e) {
    return Edit([this] { Admin().AddClick(); }, [&](TfrmAccountModi& ed) { Fill(ed, e); });
  }

  // Row numbers are positions in the view's current order (buyers before sellers), not insertion
  // order. Each one selects the whole row.
  void SelectRows(std::initializer_list<int> rows) {
    QTableView* view = Admin().RzListView;
    view->clearSelection();
    for (int r : rows) {
      view->selectionModel()->select(view->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  // Matches on name and purpose because one name may exist once per purpose. Returns -1 if there
  // is no match.
  int RowNamed(const QString& name, int ntype) {
    const auto& rows = Admin().model()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (QString::fromStdString(rows[i].userName) == name && rows[i].ntype == ntype) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The tests treat uniqid order as the order in which the accounts were added.
  std::vector<DbRow> Accounts() { return db().Query("select * from _Account order by uniqid"); }

  // Members are destroyed in reverse order. admin_, which refers to the store and the prompter,
  // goes before them, and store_ goes before its directory.
  TempDir dir_;
  DataStore store_;
  ScriptedPrompter prompter_;
  std::unique_ptr<TfrmAccountAdmin> admin_;
};

// The same name is allowed once as buyer and once as seller. Names are trimmed before both the
// duplicate check and storage, so "  小明的店  " clashes with a later untrimmed "小明的店". The refused
// editor keeps the name focused and selected.
TEST_F(AccountDialogs, OneNameOncePerPurpose) {
  EXPECT_TRUE(AddAccount({0, "  小明的店  ", "pw1", "买家"}));
  EXPECT_TRUE(AddAccount({1, "小明的店", "pw2", "卖家"}));

  prompter_.ExpectInform(kTip, Icon::Warning, "淘宝会员名:\"小明的店\" 已存在,请重新输入.");
  bool selectedName = false;
  EXPECT_FALSE(Edit([this] { Admin().AddClick(); },
                    [](TfrmAccountModi& ed) {
                      Fill(ed, {0, "小明的店", "pw3"});
                    },
                    [&](TfrmAccountModi& ed) {
                      selectedName = ed.focusWidget() == ed.UserName &&
                                     ed.UserName->selectedText() == "小明的店";
                    }));
  EXPECT_TRUE(selectedName);

  auto rows = Accounts();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("UserName"), "小明的店");  // stored trimmed
  EXPECT_EQ(rows[0].integer("ntype"), 0);
  EXPECT_EQ(rows[1].integer("ntype"), 1);
  EXPECT_EQ(Admin().StatusText->text(), " 共 2 项");
}

TEST_F(AccountDialogs, StoresThePasswordEnciphered) {
  // Worked lengths: "12345678" is 8 bytes. "密码abc123" is 2+2 GBK bytes for the two Chinese
  // characters plus 6 ASCII bytes, 10 in all. The last is 24 bytes.
  const QString passwords[] = {"12345678", "密码abc123", "a password of 24 bytes!!"};
  for (const QString& pw : passwords) {
    ASSERT_TRUE(AddAccount({0, "acct" + pw, pw}));
    const std::string stored = Accounts().back().text("Password");
    EXPECT_NE(stored, pw.toStdString());
    EXPECT_EQ(DecipherAccountPassword(store_.keys, "acct", stored), pw.toStdString());
  }
  // 8 bytes: one block, 11 symbols; 10 GBK bytes: two blocks, 22; 24 bytes: three, 32.
  auto rows = Accounts();
  EXPECT_EQ(rows[0].text("Password").size(), 11u);
  EXPECT_EQ(rows[1].text("Password").size(), 22u);
  EXPECT_EQ(rows[2].text("Password").size(), 32u);
  // The list never shows a password, whatever its length.
  QAbstractItemModel* model = Admin().RzListView->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    // Column 1 is the password column.
    EXPECT_EQ(model->index(r, 1).data().toString(), "********");
  }
}

// A name of only spaces counts as empty after trimming. The name is checked before the password.
// Each refusal puts focus on the offending field, and nothing is written.
TEST_F(AccountDialogs, EmptyNameOrPasswordIsAskedFor) {
  prompter_.ExpectInform(kTip, Icon::Warning, "请输入淘宝会员名.");
  bool nameFocused = false;
  EXPECT_FALSE(Edit([this] { Admin().AddClick(); },
                    [](TfrmAccountModi& ed) {
                      Fill(ed, {0, "   ", "pw"});
                    },
                    [&](TfrmAccountModi& ed) { nameFocused = ed.focusWidget() == ed.UserName; }));
  EXPECT_TRUE(nameFocused);

  prompter_.ExpectInform(kTip, Icon::Warning, "请输入密码.");
  bool passwordFocused = false;
  EXPECT_FALSE(
      Edit([this] { Admin().AddClick(); },
           [](TfrmAccountModi& ed) {
             Fill(ed, {0, "someone", ""});
           },
           [&](TfrmAccountModi& ed) { passwordFocused = ed.focusWidget() == ed.Password; }));
  EXPECT_TRUE(passwordFocused);
  EXPECT_TRUE(Accounts().empty());
}

TEST_F(AccountDialogs, ChangingAnAccount) {
  ASSERT_TRUE(AddAccount({0, "buyer-a", "secret-a", "first"}));
  ASSERT_TRUE(AddAccount({0, "buyer-b", "secret-b"}));
  ASSERT_TRUE(AddAccount({1, "buyer-a", "secret-s"}));
  const std::string storedA = Accounts()[0].text("Password");

  // Saved unchanged: accepted (the row itself is not a duplicate), stored password kept.
  SelectRows({RowNamed("buyer-a", 0)});
  // Changing an account shows kPasswordPlaceholder, 16 characters, instead of the real password.
  // Saving with it untouched keeps the stored ciphertext byte for byte.
  QString shownPassword;
  EXPECT_TRUE(Edit([this] { Admin().ModiClick(); },
                   [&](TfrmAccountModi& ed) {
                     EXPECT_EQ(ed.windowTitle(), "修改淘宝帐号");
                     EXPECT_EQ(ed.UserName->text(), "buyer-a");
                     EXPECT_EQ(ed.Remark->toPlainText(), "first");
                     EXPECT_EQ(ed.nType->currentIndex(), 0);
                     shownPassword = ed.Password->text();
                   }));
  EXPECT_EQ(shownPassword, TfrmAccountModi::kPasswordPlaceholder);
  EXPECT_EQ(shownPassword.size(), 16);
  EXPECT_EQ(Accounts()[0].text("Password"), storedA);

  // Renamed onto another buyer account: refused, nothing changes.
  prompter_.ExpectInform(kTip, Icon::Warning, "淘宝会员名:\"buyer-b\" 已存在,请重新输入.");
  SelectRows({RowNamed("buyer-a", 0)});
  // The duplicate check on change excludes the row being edited but still catches another buyer
  // row with the new name.
  EXPECT_FALSE(Edit([this] { Admin().ModiClick(); },
                    [](TfrmAccountModi& ed) { ed.UserName->setText("buyer-b"); }));
  EXPECT_EQ(Accounts()[0].text("UserName"), "buyer-a");

  // Renamed to a free name with the placeholder left: the password survives the rename.
  SelectRows({RowNamed("buyer-a", 0)});
  EXPECT_TRUE(Edit([this] { Admin().ModiClick(); },
                   [](TfrmAccountModi& ed) { ed.UserName->setText("buyer-c"); }));
  auto rows = Accounts();
  EXPECT_EQ(rows[0].text("UserName"), "buyer-c");
  // The password is still readable under the new name, so the rename carried the stored password
  // over.
  EXPECT_EQ(DecipherAccountPassword(store_.keys, "buyer-c", rows[0].text("Password")), "secret-a");

  // A typed password replaces the stored one.
  SelectRows({RowNamed("buyer-c", 0)});
  EXPECT_TRUE(Edit([this] { Admin().ModiClick(); },
                   [](TfrmAccountModi& ed) { ed.Password->setText("new-secret"); }));
  EXPECT_EQ(DecipherAccountPassword(store_.keys, "buyer-c", Accounts()[0].text("Password")),
            "new-secret");
}

TEST_F(AccountDialogs, PasswordTheCipherCannotTakeKeepsTheEditorOpen) {
  // The cipher works on GBK bytes; a character GBK lacks fails the save, nothing is stored.
  prompter_.ExpectInform(kProductName, Icon::Critical);
  EXPECT_FALSE(Edit([this] { Admin().AddClick(); },
                    [](TfrmAccountModi& ed) {
                      // U+1F600 has no GBK encoding, so enciphering fails and the editor stays
                      // open.
                      Fill(ed, {0, "someone", "pw\U0001F600"});
                    }));
  EXPECT_TRUE(Accounts().empty());
}

// With nothing selected, both change and delete warn and leave the table untouched.
TEST_F(AccountDialogs, ChangeWithoutSelectionWarns) {
  ASSERT_TRUE(AddAccount({0, "someone", "pw"}));
  Admin().RzListView->clearSelection();
  prompter_.ExpectInform(kTip, Icon::Warning, "请选择要修改的淘宝帐号.");
  Admin().ModiClick();
  prompter_.ExpectInform(kTip, Icon::Warning, "请选择要删除的项");
  Admin().DelClick();
  EXPECT_EQ(Accounts().size(), 1u);
}

TEST_F(AccountDialogs, QuotesAreStoredAndShownAsTyped) {
  // Set before Admin() is first called, so the window and editor start in the API way.
  db().Execute("Update _parameter set ParaValue='1' where NM=60");  // API way: session shown
  const Entry e{1, "O'Brien's shop", "pw'1", "it's \"quoted\"", "ses'sion", "re'fresh"};
  ASSERT_TRUE(AddAccount(e));
  auto rows = Accounts();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("UserName"), "O'Brien's shop");
  EXPECT_EQ(rows[0].text("remark"), "it's \"quoted\"");
  EXPECT_EQ(rows[0].text("session"), "ses'sion");
  EXPECT_EQ(rows[0].text("refresh_token"), "re'fresh");
  EXPECT_EQ(DecipherAccountPassword(store_.keys, "x", rows[0].text("Password")), "pw'1");

  QAbstractItemModel* model = Admin().RzListView->model();
  EXPECT_EQ(model->index(0, 0).data().toString(), "O'Brien's shop");
  EXPECT_EQ(model->index(0, 3).data().toString(), "it's \"quoted\"");

  // Saved again unchanged: the quoted name does not count as a duplicate of itself.
  SelectRows({0});
  EXPECT_TRUE(Edit([this] { Admin().ModiClick(); },
                   [](TfrmAccountModi& ed) {
                     EXPECT_EQ(ed.session->text(), "ses'sion");
                     EXPECT_EQ(ed.refresh_token->text(), "re'fresh");
                   }));
  EXPECT_EQ(Accounts()[0].text("UserName"), "O'Brien's shop");
}

// The whole selection gets one question. Answering no keeps all four rows. Answering yes removes
// a1, a3 and a4 (rows 0, 2 and 3) and leaves a2. A single selected row is asked about by name
// instead of by count.
TEST_F(AccountDialogs, DeletesSelectedRowsWithOneQuestion) {
  for (const char* name : {"a1", "a2", "a3", "a4"}) ASSERT_TRUE(AddAccount({0, name, "pw"}));

  SelectRows({0, 2, 3});
  prompter_.ExpectAsk(kTip, Icon::Question, "是否要删除选中的 3 个项?", false);
  Admin().DelClick();
  EXPECT_EQ(Accounts().size(), 4u);

  SelectRows({0, 2, 3});
  prompter_.ExpectAsk(kTip, Icon::Question, "是否要删除选中的 3 个项?", true);
  Admin().DelClick();
  auto rows = Accounts();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("UserName"), "a2");
  EXPECT_EQ(Admin().StatusText->text(), " 共 1 项");

  SelectRows({0});
  prompter_.ExpectAsk(kTip, Icon::Question, "是否要删除: a2", true);
  Admin().DelClick();
  EXPECT_TRUE(Accounts().empty());
  EXPECT_EQ(Admin().StatusText->text(), " 共 0 项");
}

// The seller is added first yet listed second, so list order is by purpose, not insertion.
TEST_F(AccountDialogs, ListOrderAndColours) {
  ASSERT_TRUE(AddAccount({1, "seller", "pw"}));
  ASSERT_TRUE(AddAccount({0, "buyer", "pw"}));
  QAbstractItemModel* model = Admin().RzListView->model();
  ASSERT_EQ(model->rowCount(), 2);
  // Buyers first, in navy; sellers in the normal colour; backgrounds by position.
  EXPECT_EQ(model->index(0, 0).data().toString(), "buyer");
  EXPECT_EQ(model->index(0, 2).data().toString(), "[买]-用于向商家购买商品的淘宝帐号");
  EXPECT_EQ(model->index(1, 2).data().toString(), "[卖]-用于卖给消费者的淘宝帐号");
  EXPECT_EQ(model->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 128));
  // An invalid foreground value means the view's default text colour.
  EXPECT_FALSE(model->index(1, 1).data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(model->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
  EXPECT_EQ(model->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 240));
}

// In the default web way, the appkey group is hidden and the purpose is selectable. Fill still
// checks radio A, and key A is stored.
TEST_F(AccountDialogs, WebWayHidesTheAuthorisationGroup) {
  const std::string keyA = GetParaValue(db(), para::kAppKeyA);
  bool groupHidden = false, purposeEnabled = false;
  ASSERT_TRUE(Edit([this] { Admin().AddClick(); },
                   [&](TfrmAccountModi& ed) {
                     groupHidden = !ed.PanelAppkey->isVisible();
                     purposeEnabled = ed.nType->isEnabled();
                     Fill(ed, {0, "buyer", "pw"});
                   }));
  EXPECT_TRUE(groupHidden);
  EXPECT_TRUE(purposeEnabled);
  EXPECT_EQ(Accounts()[0].text("appkey"), keyA);  // written even with the group hidden
}

TEST_F(AccountDialogs, ApiWayListsAndCreatesSellersOnly) {
  const std::string keyB = GetParaValue(db(), para::kAppKeyB);
  ASSERT_TRUE(AddAccount({0, "buyer", "pw"}));
  ASSERT_TRUE(AddAccount({1, "seller", "pw"}));
  // Dropped so that the next Admin() builds a new window that reads the changed parameter.
  admin_.reset();
  db().Execute("Update _parameter set ParaValue='1' where NM=60");

  ASSERT_TRUE(Admin().ApiWay());
  // The buyer row added before the switch is not listed in the API way.
  ASSERT_EQ(Admin().RzListView->model()->rowCount(), 1);
  EXPECT_EQ(Admin().RzListView->model()->index(0, 0).data().toString(), "seller");

  bool groupShown = false, purposeLocked = false;
  ASSERT_TRUE(Edit([this] { Admin().AddClick(); },
                   [&](TfrmAccountModi& ed) {
                     groupShown = ed.PanelAppkey->isVisible();
                     purposeLocked = !ed.nType->isEnabled() && ed.nType->currentIndex() == 1;
                     // Purpose 0 is ignored because the combo is locked to seller. Session and
                     // refresh token are stored trimmed, and checking B stores key B.
                     Fill(ed, {0, "shop2", "pw", "", " sess ", " refresh ", true});
                   }));
  EXPECT_TRUE(groupShown);
  EXPECT_TRUE(purposeLocked);
  auto rows = Accounts();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].integer("ntype"), 1);
  EXPECT_EQ(rows[2].text("session"), "sess");
  EXPECT_EQ(rows[2].text("refresh_token"), "refresh");
  EXPECT_EQ(rows[2].text("appkey"), keyB);
  EXPECT_EQ(Admin().RzListView->model()->rowCount(), 2);

  // The pair B account opens with "Appkey B" checked.
  SelectRows({RowNamed("shop2", 1)});
  bool bChecked = false;
  EXPECT_TRUE(Edit([this] { Admin().ModiClick(); },
                   [&](TfrmAccountModi& ed) { bChecked = ed.B->isChecked(); }));
  EXPECT_TRUE(bChecked);
}

// The https handler routes the URL to the catcher instead of a real browser. The editor is driven
// without being shown.
TEST_F(AccountDialogs, AuthorisationPageOpensInTheUsersBrowser) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  // Parameter 109 holds the base of the authorisation URL. The expected URL appends
  // "authorize?response_type=token&client_id=" and the key of the checked radio.
  db().Execute("Update _parameter set ParaValue='https://oauth.example.test/' where NM=109");
  const std::string keyB = GetParaValue(db(), para::kAppKeyB);
  TfrmAccountModi& ed = *Admin().frmAccountModi;
  ed.B->setChecked(true);
  ed.AuthorizeClick();
  // Removed before the assertions, so an early ASSERT return cannot leave the handler installed
  // for later tests.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toString().toStdString(),
            "https://oauth.example.test/authorize?response_type=token&client_id=" + keyB);
}

TEST_F(AccountDialogs, EnterMovesToTheNextField) {
  bool movedOn = false, memoKeptOneLine = false;
  prompter_.ExpectInform(kTip, Icon::Warning, "请输入淘宝会员名.");
  Edit([this] { Admin().AddClick(); },
       [&](TfrmAccountModi& ed) {
         ed.UserName->setFocus();
         // Enter in the name field moves focus to the password field.
         QTest::keyClick(ed.UserName, Qt::Key_Return);
         movedOn = ed.focusWidget() == ed.Password;
         ed.Remark->setFocus();
         QTest::keyClicks(ed.Remark, "ab");
         // Enter in the multi-line remark adds no line break and moves focus on.
         QTest::keyClick(ed.Remark, Qt::Key_Return);
         memoKeptOneLine = ed.Remark->toPlainText() == "ab" && ed.focusWidget() != ed.Remark;
         // Empty fields make OK fail on the name, so the editor stays open and is cancelled. The
         // result of Edit is deliberately not checked.
         Fill(ed, {0, "", ""});
       },
       [](TfrmAccountModi&) {});
  EXPECT_TRUE(movedOn);
  EXPECT_TRUE(memoKeptOneLine);
}

}  // namespace
}  // namespace dovecart::test

#include "accounts_test.moc"
