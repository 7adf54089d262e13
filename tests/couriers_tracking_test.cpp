// The forms of the couriers' tracking numbers: the delivered forms against real-looking numbers,
// the S10 check digit, the notation's errors, the check a run makes before it starts, and the
// forms table in a new, an upgraded and a re-imported database.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "couriers/Couriers.h"
#include "couriers/TrackingForms.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

class TrackingDb : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::Create((dir_.path() / "forms.db").string(), "test-password");
    FillNewDatabase(*db_, ApiCredentials{});
  }
  test::TempDir dir_;
  std::unique_ptr<Database> db_;
};

// Every delivered courier with a form, with numbers as its parcels carry them and numbers one
// slip away from them.
TEST_F(TrackingDb, DeliveredFormsTakeTheCouriersOwnNumbers) {
  struct Case {
    const char* company;
    const char* number;
    FormFit fit;
  };
  const Case cases[] = {
      {"顺丰速运", "SF1420123456789", FormFit::Fits},
      {"顺丰速运", "sf1420123456789", FormFit::Fits},  // letter case is no error
      {"顺丰速运", "286512345678", FormFit::Fits},
      {"顺丰速运", "SF142012345678", FormFit::NoFit},  // a digit short
      {"顺丰速运", "SF1420123456789 ", FormFit::NoFit},
      {"中通快递", "731234567890", FormFit::Fits},
      {"中通快递", "75312345678901", FormFit::Fits},
      {"中通快递", "631234567890", FormFit::NoFit},
      {"中通快递", "7312345678", FormFit::NoFit},
      {"中通快递", "73123456789O", FormFit::NoFit},  // letter O for a zero
      {"圆通速递", "YT6123456789012", FormFit::Fits},
      {"圆通速递", "YT612345678901", FormFit::NoFit},
      {"申通快递", "773123456789012", FormFit::Fits},
      {"申通快递", "268123456789", FormFit::Fits},
      {"申通快递", "7731234567890", FormFit::NoFit},
      {"韵达快递", "4312345678901", FormFit::Fits},
      {"韵达快递", "431234567890", FormFit::NoFit},
      {"邮政快递包裹", "9812345678901", FormFit::Fits},
      {"邮政快递包裹", "RR123456785CN", FormFit::Fits},
      {"邮政快递包裹", "RR123456784CN", FormFit::BadCheckDigit},
      {"邮政快递包裹", "8812345678901", FormFit::NoFit},
      {"EMS", "1123456789012", FormFit::Fits},
      {"EMS", "5012345678901", FormFit::Fits},
      {"EMS", "EA123456785CN", FormFit::Fits},
      {"EMS", "EE473124829US", FormFit::Fits},
      {"EMS", "EA000000005CN", FormFit::Fits},  // check 11 is written 5
      {"EMS", "EA000000080CN", FormFit::Fits},  // check 10 is written 0
      {"EMS", "EA123456784CN", FormFit::BadCheckDigit},
      {"EMS", "EA124356785CN", FormFit::BadCheckDigit},  // two digits swapped
      {"EMS", "EA12345678CN", FormFit::NoFit},
      {"EMS", "RA123456785CN", FormFit::NoFit},  // a registered letter, not EMS
      {"极兔速递", "JT0001234567890", FormFit::Fits},
      {"极兔速递", "JT000123456789", FormFit::NoFit},
      {"京东物流", "JD0012345678901", FormFit::Fits},
      {"京东物流", "JDVA12345678901", FormFit::Fits},
      {"京东物流", "JDX000123456789", FormFit::Fits},
      {"京东物流", "JDX00012345678", FormFit::NoFit},
      {"德邦快递", "DPK300123456789", FormFit::Fits},
      {"德邦快递", "5012345678", FormFit::Fits},
      {"德邦快递", "DPK30012345678", FormFit::NoFit},
  };
  const CourierForms forms = LoadCourierForms(*db_);
  std::set<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.company) + " " + c.number);
    const CourierForm* form = forms.FormOf(c.company);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(FitTrackingForm(form->form, c.number), c.fit);
    covered.insert(form->companyId);
  }
  // Every delivered form is in the table above, and every one names a delivered courier.
  std::set<std::string> delivered;
  for (const auto& [id, text] : DefaultTrackingForms()) {
    delivered.insert(id);
    std::string error;
    EXPECT_TRUE(ParseTrackingForm(text, &error).has_value()) << id << ": " << error;
  }
  EXPECT_EQ(covered, delivered);
  EXPECT_EQ(forms.couriers.size(), delivered.size());
  // The rest of the delivered couriers have no form and are not checked.
  EXPECT_EQ(forms.FormOf("百世快递"), nullptr);
  EXPECT_EQ(forms.FormOf("不存在的快递"), nullptr);
}

TEST(TrackingForm, S10CheckDigitAndTheNotationsErrors) {
  EXPECT_EQ(S10CheckDigit("12345678"), '5');
  EXPECT_EQ(S10CheckDigit("47312482"), '9');
  EXPECT_EQ(S10CheckDigit("00000000"), '5');
  EXPECT_EQ(S10CheckDigit("00000008"), '0');

  const char* bad[] = {"SF#13|", "SF-#12", "@2#7*CN", "#0", "#99", "*"};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(ParseTrackingForm(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  const auto blank = ParseTrackingForm("  ");
  ASSERT_TRUE(blank.has_value());
  EXPECT_TRUE(blank->empty());
  // "#" alone is one digit; blanks around alternatives do not count.
  const auto form = ParseTrackingForm(" A## | B@3 ");
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(FitTrackingForm(*form, "A12"), FormFit::Fits);
  EXPECT_EQ(FitTrackingForm(*form, "bxyz"), FormFit::Fits);
  EXPECT_EQ(FitTrackingForm(*form, "A1"), FormFit::NoFit);
  EXPECT_EQ(FitTrackingForm(*form, ""), FormFit::NoFit);
}

// The check of a run: a mistyped number, a number of another courier, a bad check digit, one
// number on two orders; rows of couriers without a form, of unknown couriers, virtual goods and
// two rows of one order are not listed.
TEST_F(TrackingDb, TheRunsCheckListsExactlyTheDoubtfulRows) {
  const std::vector<TrackingRow> rows = {
      {0, "1001", "快递", "中通快递", "731234567890"},
      {1, "1002", "快递", "中通快递", "73123456789"},      // a digit short
      {2, "1003", "快递", "中通快递", "SF1420123456789"},  // SF's number
      {3, "1004", "快递", "EMS", "EA123456784CN"},         // check digit
      {4, "1005", "快递", "圆通速递", "YT6123456789012"},
      {5, "1006", "快递", "圆通速递", "yt6123456789012"},  // 1005's number again
      {6, "1007", "快递", "百世快递", "whatever"},         // no form
      {7, "1008", "快递", "无此快递", "XX1"},              // not in the table
      {8, "1009", "虚拟物品", "中通快递", "1"},            // ships without a number
      {9, "1010", "快递", "中通快递", "751234567890"},
      {10, "1010", "快递", "中通快递", "751234567890"},  // one order, two rows
  };
  const std::vector<TrackingIssue> issues = CheckTrackingNumbers(rows, LoadCourierForms(*db_));
  std::vector<int> listed;
  for (const TrackingIssue& i : issues) listed.push_back(i.row);
  EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(issues.size(), 5u);
  EXPECT_EQ(issues[0].reason, "不符合中通快递的单号格式");
  EXPECT_EQ(issues[0].looksLike, "");
  EXPECT_EQ(issues[1].reason, "不符合中通快递的单号格式,像是顺丰速运的单号");
  EXPECT_EQ(issues[1].looksLike, "顺丰速运");
  EXPECT_EQ(issues[2].reason, "校验位不符,可能输错了");
  for (std::size_t i : {3u, 4u}) {
    EXPECT_EQ(issues[i].reason, "");  // their number fits; another order has it too
    EXPECT_EQ(issues[i].sharedWith, 1);
  }
  EXPECT_EQ(issues[0].sharedWith, 0);

  const std::string text = TrackingQuestionText(issues);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "以下订单的运单号码可能有误:");
  EXPECT_NE(text.find("\r\n订单号:1003  运单: 中通快递 SF1420123456789  不符合中通快递的单号格式,"
                      "像是顺丰速运的单号\r\n"),
            std::string::npos)
      << text;
  // The two orders of one number make one line.
  EXPECT_NE(text.find("\r\n订单号:1005、1006  运单: 圆通速递 YT6123456789012  "
                      "这 2 单的运单号码相同\r\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(
      text.ends_with("是否仍然发货这些订单?\r\n(选\"否\"则取消勾选这些订单,其他订单照常发货)"));

  // A number that fits its own form and another's is no issue; several look-alikes are named.
  const std::vector<TrackingRow> shared = {{0, "2001", "快递", "申通快递", "731234567890"},
                                           {1, "2002", "快递", "韵达快递", "731234567890"}};
  const auto both = CheckTrackingNumbers(shared, LoadCourierForms(*db_));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].sharedWith, 1);
  EXPECT_EQ(both[1].looksLike, "顺丰速运、中通快递、申通快递");
  EXPECT_NE(TrackingQuestionText(both).find("订单号:2001、2002  运单: 申通快递、韵达快递 "
                                            "731234567890  不符合韵达快递的单号格式,像是顺丰速运、"
                                            "中通快递、申通快递的单号,这 2 单的运单号码相同"),
            std::string::npos)
      << TrackingQuestionText(both);
}

// However many rows a run holds, the question stays a screenful: rows sharing a number make one
// line that names a few orders and counts them all, and after a screenful of lines one more
// line counts the orders left out.
TEST_F(TrackingDb, TheQuestionStaysAScreenful) {
  auto order = [](int i) { return std::to_string(3000000000000000000LL + i); };
  auto zto = [&](int i, const std::string& number) {
    return TrackingRow{i, order(i), "快递", "中通快递", number};
  };
  struct Case {
    const char* what;
    std::vector<TrackingRow> rows;
    std::size_t lines;  // order lines shown
    int leftOut;        // "…另有 N 单"; 0: no such line
    std::vector<std::string> shown;
  };
  std::vector<Case> cases;
  {
    Case c{"1,000 rows of one number", {}, 1, 0, {}};
    for (int i = 0; i < 1000; ++i) c.rows.push_back(zto(i, "731234567890"));
    c.shown = {"\r\n订单号:" + order(0) + "、" + order(1) +
               " 等 1000 单  运单: 中通快递 731234567890  这 1000 单的运单号码相同\r\n"};
    cases.push_back(std::move(c));
  }
  {
    const int screen = static_cast<int>(kTrackingQuestionLines);
    Case c{"1,000 mistyped numbers", {}, kTrackingQuestionLines, 1000 - screen, {}};
    for (int i = 0; i < 1000; ++i) c.rows.push_back(zto(i, "7" + std::to_string(100000 + i)));
    // The last line shown, then the count of the rest.
    c.shown = {"\r\n订单号:" + order(screen - 1) + "  运单: 中通快递 " +
               std::to_string(7100000 + screen - 1) + "  不符合中通快递的单号格式\r\n…另有"};
    cases.push_back(std::move(c));
  }
  {
    const int screen = static_cast<int>(kTrackingQuestionLines);
    Case c{
        "500 pairs of orders sharing a number", {}, kTrackingQuestionLines, 1000 - 2 * screen, {}};
    for (int i = 0; i < 1000; ++i) c.rows.push_back(zto(i, std::to_string(731234500000 + i / 2)));
    c.shown = {"\r\n订单号:" + order(0) + "、" + order(1) +
               "  运单: 中通快递 731234500000  这 2 单的运单号码相同\r\n"};
    cases.push_back(std::move(c));
  }
  {
    Case c{"exactly a screenful", {}, kTrackingQuestionLines, 0, {}};
    for (int i = 0; i < static_cast<int>(kTrackingQuestionLines); ++i) {
      c.rows.push_back(zto(i, "7" + std::to_string(100000 + i)));
    }
    cases.push_back(std::move(c));
  }
  {
    // Two rows of one order count as one order; a number of any length is cut for the line.
    const std::string endless(5000, '9');
    Case c{"one order's two rows and a number without end", {}, 2, 0, {}};
    c.rows = {zto(0, "731234567890"), zto(0, "731234567890"), zto(1, "731234567890"),
              zto(2, endless)};
    c.shown = {"订单号:" + order(0) + "、" + order(1) +
                   "  运单: 中通快递 731234567890  这 2 单的运单号码相同\r\n",
               "运单: 中通快递 " + std::string(40, '9') + "…  不符合"};
    cases.push_back(std::move(c));
  }
  const CourierForms forms = LoadCourierForms(*db_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = TrackingQuestionText(CheckTrackingNumbers(c.rows, forms));
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n订单号:"); at != std::string::npos;
         at = text.find("\r\n订单号:", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.lines);
    const std::size_t left = text.find("\r\n…另有 ");
    if (c.leftOut == 0) {
      EXPECT_EQ(left, std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("\r\n…另有 " + std::to_string(c.leftOut) + " 单\r\n\r\n是否仍然发货"),
                std::string::npos)
          << text;
    }
    for (const std::string& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_LT(text.size(), 4000u);
    EXPECT_TRUE(text.ends_with("(选\"否\"则取消勾选这些订单,其他订单照常发货)"));
  }
}

// The user's own forms: stored by courier code, kept across a courier import, and a courier
// with two names checked under both.
TEST_F(TrackingDb, UserFormsAreKeptByCodeAcrossACourierImport) {
  StoreTrackingForm(*db_, "HTKY", "55#11");
  EXPECT_EQ(StoredTrackingForm(*db_, "HTKY"), "55#11");
  const std::string file =
      "\xEF\xBB\xBF"
      "Company_ID,Company_Name,ButtonID\r\nHTKY,百世快递,HTKY\r\nHTKY,百世汇通,HTKY\r\n"
      "ZTO,中通快递,ZTO\r\n";
  ASSERT_FALSE(ImportCouriers(*db_, file).failed);
  const CourierForms forms = LoadCourierForms(*db_);
  for (const char* name : {"百世快递", "百世汇通"}) {
    const CourierForm* form = forms.FormOf(name);
    ASSERT_NE(form, nullptr) << name;
    EXPECT_EQ(FitTrackingForm(form->form, "5512345678901"), FormFit::Fits);
    EXPECT_EQ(form->names, (std::vector<std::string>{"百世快递", "百世汇通"}));
  }
  // Couriers the file no longer has are no look-alikes either.
  EXPECT_EQ(forms.couriers.size(), 2u);
  StoreTrackingForm(*db_, "HTKY", " ");
  EXPECT_EQ(StoredTrackingForm(*db_, "HTKY"), "");
  EXPECT_EQ(LoadCourierForms(*db_).FormOf("百世快递"), nullptr);
}

// A database of an earlier build, without the forms table and the journal's settled_by column,
// gets both at its next start; its own rows stay, and a second start changes nothing.
TEST(TrackingUpgrade, AnOlderFileGetsTheFormsAndTheSettlingColumn) {
  test::TempDir dir;
  auto db = Database::Create((dir.path() / "old.db").string(), "test-password");
  FillNewDatabase(*db, ApiCredentials{});
  db->ExecuteScript(
      "drop table TB_Logistics_Form;"
      "drop table TB_Ship_Journal;"
      "create table TB_Ship_Journal (uniqid INTEGER PRIMARY KEY AUTOINCREMENT, ship_time TEXT NOT "
      "NULL, finish_time TEXT, way TEXT NOT NULL, seller_nick TEXT, bizOrderId TEXT NOT NULL, "
      "logistics_type TEXT, logistics_company TEXT, company_code TEXT, logistics_id TEXT, "
      "identcode TEXT, outcome TEXT NOT NULL, message TEXT);"
      "insert into TB_Ship_Journal(ship_time,way,bizOrderId,outcome) "
      "select '2025-01-01 10:00:00','web','1','attempting';");
  ASSERT_FALSE(db->HasTable("TB_Logistics_Form"));
  UpgradeDatabase(*db);
  EXPECT_TRUE(db->HasColumn("TB_Ship_Journal", "settled_by"));
  EXPECT_EQ(db->Query("select settled_by from TB_Ship_Journal")[0].text(std::size_t{0}), "");
  EXPECT_EQ(StoredTrackingForm(*db, "SF"), "SF#13|#12");
  StoreTrackingForm(*db, "SF", "SF#13");
  UpgradeDatabase(*db);
  EXPECT_EQ(StoredTrackingForm(*db, "SF"), "SF#13");
  EXPECT_EQ(db->Query("select count(*) from TB_Logistics_Form")[0].text(std::size_t{0}),
            std::to_string(DefaultTrackingForms().size()));
}

}  // namespace
}  // namespace dovecart
