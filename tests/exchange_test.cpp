// Order CSV files: line and field handling, decoding, quoting, the template line and the import
// itself on a real database file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Gbk.h"
#include "common/Side.h"
#include "exchange/OrderExchange.h"
#include "store/Database.h"
#include "support/OrderDb.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

using Lines = std::vector<std::string>;

// The loop stops when Next yields nothing, so the result holds every line the cursor finds, in
// order.
Lines AllLines(std::string_view text) {
  Lines lines;
  LineCursor cursor(text);
  while (auto line = cursor.Next()) lines.emplace_back(*line);
  return lines;
}

TEST(OrderFileLines, EndAtCrLfLfOrCrAndAreCountedAlike) {
  // A final line end adds no empty line, so "a\r\n" is one line, while "a\n\r" is two because LF
  // and then CR are separate ends; CR LF together is one end; empty text has no lines.
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"\r\n", {""}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(AllLines(text), lines);
    // CountLines must agree with the cursor on every case.
    EXPECT_EQ(CountLines(text), static_cast<int>(lines.size()));
  }
}

TEST(OrderFileFields, QuotesGoAndEveryCommaSeparates) {
  // Quote characters are dropped wherever they are and commas split everywhere, so in each case
  // here the field count is the comma count plus one: "," gives two empty fields and "" gives one.
  const std::pair<std::string, Lines> cases[] = {
      {"1,2,3", {"1", "2", "3"}},
      {"\"1\",\"2\"", {"1", "2"}},
      {"\"a,b\",c", {"a", "b", "c"}},  // a quoted comma still splits
      {" a , b ", {" a ", " b "}},     // blanks stay
      {"say \"\"hi\"\"", {"say hi"}},  // doubled quotes are quotes too
      {",", {"", ""}},
      {"", {""}},
      {"O'Brien,x", {"O'Brien", "x"}},
  };
  for (const auto& [line, fields] : cases) {
    EXPECT_EQ(SplitImportFields(line), fields) << line;
  }
}

TEST(OrderFileExport, FieldsAreQuotedOnlyWhenSpreadsheetsNeedIt) {
  // A field is quoted only when it holds a comma, a double quote, CR or LF, and its quotes are
  // doubled inside; an apostrophe or non-ASCII text alone needs no quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"O'Brien 路 1号", "O'Brien 路 1号"},
      {"杭州市,西湖区", "\"杭州市,西湖区\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
  };
  for (const auto& [field, written] : cases) EXPECT_EQ(CsvField(field), written) << field;

  std::string text;
  // Empty fields stay empty between commas, only the field with a comma is quoted, and the line
  // ends in CR LF.
  AppendCsvLine(text, {"a", "", "", "b,c"});
  EXPECT_EQ(text, "a,,,\"b,c\"\r\n");
}

// Texts a spreadsheet would run as formulas get a leading apostrophe; numbers and other texts
// are written as they are, and taking the mark off gives back every text exactly.
TEST(OrderFileExport, FormulaCellsAreMarkedReversibly) {
  // "-1.50" stays a number, while "-1." and "-" are marked; a text that starts with apostrophes
  // gets one more exactly when what follows them begins with a marked character, so "'abc" stays
  // but "'-1.50" becomes "''-1.50"; CSV quoting, where needed, wraps the mark as well.
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"+86 13800000000", "'+86 13800000000"},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "\"'\r=1+1\""},  // a line break: quoted as well
      {"=a,b", "\"'=a,b\""},
      {"=", "'="},
      {"-", "'-"},
      {"-1.50", "-1.50"},  // amounts stay numbers
      {"-0.5", "-0.5"},
      {"-1.", "'-1."},     // not a number
      {"12.50", "12.50"},  // order numbers and amounts
      {"2026-03-01 10:00:00", "2026-03-01 10:00:00"},
      {"中通快递", "中通快递"},
      {" =1", " =1"},  // not at the start
      {"", ""},
      {"'", "'"},  // apostrophes of the text's own stay alone ...
      {"'abc", "'abc"},
      {"O'Brien", "O'Brien"},
      {"'=1", "''=1"},  // ... unless a mark could be read in them
      {"''@x", "'''@x"},
      {"'-1.50", "''-1.50"},
  };
  for (const auto& [text, cell] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string line;
    AppendCsvLine(line, {text});
    EXPECT_EQ(line, cell + "\r\n");
    // MarkedFormulaText and the in-place UnmarkFormulaText must be exact inverses for every case,
    // apostrophes of the text's own included.
    std::string back = MarkedFormulaText(text);
    UnmarkFormulaText(back);
    EXPECT_EQ(back, text);
  }
}

// The list captions as the two lists show them, column 0 first.
const std::vector<std::string> kBoughtCaptions = {
    "",       "交易状态", "成交日期", "订单号(买)", "订单号(卖)", "金额-含运费",
    "运费",   "发货时间", "发货方式", "物流公司",   "运单号码",   "收货地址",
    "收货人", "手机",     "电话",     "卖家昵称",   "下单旺旺"};
// Two more columns than the bought list: an unnamed column 17 and the identcode caption at 18.
const std::vector<std::string> kSoldCaptions = {
    "",         "交易状态", "成交日期", "订单号(卖)", "订单号(买)", "金额-含运费", "运费",
    "发货时间", "发货方式", "物流公司", "运单号码",   "收货地址",   "收货人",      "手机",
    "电话",     "卖家昵称", "下单旺旺", "",           "识别码"};

TEST(OrderTemplate, HeadingsOfTheImportFormats) {
  // The template keeps the captions from the two order numbers through the phone, in list order;
  // status, date, amount, freight, ship time, nicknames and empty captions are left out, and the
  // sold template adds the identcode caption.
  EXPECT_EQ(TemplateLine(kBoughtCaptions),
            "订单号(买),订单号(卖),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话\r\n");
  EXPECT_EQ(
      TemplateLine(kSoldCaptions),
      "订单号(卖),订单号(买),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话,识别码\r\n");
  EXPECT_EQ(TemplateFileName(Side::Bought), "已买到宝贝_导入模版.csv");
  EXPECT_EQ(TemplateFileName(Side::Sold), "已卖出宝贝_导入模版.csv");
}

TEST(OrderFileEncoding, Gb18030IsGbkForGbkCharactersAndHoldsTheRest) {
  // GB18030 matches GBK on GBK characters, so a file of GBK text is byte for byte what Utf8ToGbk
  // gives.
  EXPECT_EQ(EncodeOrderFile("收货地址,abc"), Utf8ToGbk("收货地址,abc"));
  const std::string beyondGbk = "𠮷野家 䶮";  // a plane-2 character and one GBK lacks
  EXPECT_THROW(Utf8ToGbk(beyondGbk), GbkError);
  // Characters that make Utf8ToGbk throw are still written, and the GB18030 converter reads them
  // back unchanged.
  const std::string written = EncodeOrderFile(beyondGbk);
  // A converter is built once for an encoding name and then called once per line.
  ToUtf8Converter read("GB18030");
  EXPECT_EQ(read(written), beyondGbk);
  // One converter serves many lines, also after a line that failed.
  EXPECT_THROW(read("\x81\x20"), GbkError);
  EXPECT_EQ(read(Utf8ToGbk("电话")), "电话");
  ToUtf8Converter utf8("UTF-8");
  // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is no continuation byte; the UTF-8 converter
  // throws the same GbkError type.
  EXPECT_THROW(utf8("\xC3\x28"), GbkError);
  EXPECT_EQ(utf8("手机"), "手机");
}

TEST(OrderStatements, ReadInTheMemoWithTheirValuesWrittenIn) {
  // Rendered writes the bound values in as SQL literals with apostrophes doubled; the delete
  // matches nick for bought orders and seller_nick for sold ones.
  EXPECT_EQ(DeleteAccountOrdersStatement(Side::Bought, "买家:子账号").Rendered(),
            "delete from TB_Order_Source where nick='买家:子账号'");
  EXPECT_EQ(DeleteAccountOrdersStatement(Side::Sold, "O'shop").Rendered(),
            "delete from TB_Order_Object where seller_nick='O''shop'");
  const Lines nine = {"1", "2", "t", "c", "id", "O'Brien路", "r", "m", "p"};
  // Bought inserts set doctype 2 and trade_status 1, take the account as nick, and put the nine
  // fields in file order as quoted texts.
  EXPECT_EQ(OrderInsertStatement(Side::Bought, "buyer", nine).Rendered(),
            "Insert Into TB_Order_Source(\n"
            "dealtime,doctype,nick,trade_status,bizOrderId,bizOrderId_fk\n"
            ",logistics_type,logistics_company,logistics_id,addr,receiver_name,receiver_mobile,"
            "receiver_phone\n)\n"
            "Select getdate(),2,'buyer',1,'1','2','t','c','id','O''Brien路','r','m','p'");
  Lines ten = nine;
  ten.push_back("code");
  // Sold inserts use seller_nick and status 2, and add identcode for a tenth field.
  EXPECT_EQ(OrderInsertStatement(Side::Sold, "seller", ten).Rendered(),
            "Insert Into TB_Order_Object(\n"
            "dealtime,doctype,seller_nick,trade_status,bizOrderId,bizOrderId_fk\n"
            ",logistics_type,logistics_company,logistics_id,addr,receiver_name,receiver_mobile,"
            "receiver_phone\n,identcode\n)\n"
            "Select getdate(),2,'seller',2,'1','2','t','c','id','O''Brien路','r','m','p','code'");
}

TEST(OrderImportTexts, CaptionsAndMessages) {
  EXPECT_EQ(ImportCaption(), "正在从文件导入数据...");
  // With a line and a count, "(line/count)" is appended to the caption.
  EXPECT_EQ(ImportCaption(3, 10), "正在从文件导入数据...(3/10)");
  EXPECT_EQ(ImportDoneText(2), "完成导入数据,请确认. 共 2 项,请确认");
  // The number of items already imported and the error text follow a fixed message with a CR LF
  // inside.
  EXPECT_EQ(ImportFailedText(0, "第 3 行: x"),
            "导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.ERROR:第 3 行: x");
}

// ---- the import on a database file --------------------------------------------------------

class OrderImport : public testing::Test {
 protected:
  // Each test builds its order database in a new temporary directory, so it sees only the rows it
  // inserts.
  void SetUp() override { db = test::MakeOrderDatabase((dir.path() / "orders.db").string()); }

  // Every stored column of the side's rows but the deal time, in insert order.
  std::vector<Lines> Rows(Side side) {
    // Positions in a row: 5 is bizOrderId, 6..13 the fields after it, 14..16 amounts and ship
    // time; sold rows add identcode at 17, which moves the two type columns and the deal-time
    // check one place right.
    const std::string columns =
        "uniqid,doctype,nick,seller_nick,trade_status,bizOrderId,bizOrderId_fk,logistics_type,"
        "logistics_company,logistics_id,addr,receiver_name,receiver_mobile,receiver_phone,"
        "real_price,post_fee,consign_time";
    std::vector<Lines> rows;
    for (const auto& row :
         db->Query("select " + columns + (side == Side::Sold ? ",identcode" : "") +
                   ",typeof(nick),typeof(seller_nick),dealtime is not null from " +
                   OrderTable(side) + " order by uniqid")) {
      Lines texts;
      // text() reads every column as text, so NULL comes back as an empty string; the typeof
      // columns tell the two apart.
      for (std::size_t i = 0; i < row.size(); ++i) texts.push_back(row.text(i));
      rows.push_back(texts);
    }
    return rows;
  }

  // Packs side, account and append flag for ImportOrders; no progress callback by default.
  OrderImportResult Import(Side side, const std::string& account, bool append,
                           const std::string& bytes, const OrderImportProgress& progress = {}) {
    return ImportOrders(*db, {side, account, append}, bytes, progress);
  }

  test::TempDir dir;
  std::unique_ptr<Database> db;
};

const std::string kBoughtHeading =
    "订单号(买),订单号(卖),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话\r\n";
const std::string kSoldHeading =
    "订单号(卖),订单号(买),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话,识别码\r\n";

TEST_F(OrderImport, BoughtLinesBecomeShippedRowsOfTheAccount) {
  // Two existing rows under different nicks show that replace mode deletes only the importing
  // account's rows.
  test::InsertOrder(*db, Side::Bought, {.nick = "买家A", .bizOrderId = "old"});
  test::InsertOrder(*db, Side::Bought, {.nick = "买家B", .bizOrderId = "other"});
  const std::string file =
      kBoughtHeading +
      "B1,S1,快递,顺丰速运,SF001,浙江省杭州市 O'Brien路1号,张三,13800000001,0571-1\r\n"
      "\"B2\",\"S2\",,中通快递,ZT002, 上海市 ,李四,13800000002,\r\n";
  // The file is GBK bytes, and append is false, so the account's rows are replaced.
  const OrderImportResult result = Import(Side::Bought, "买家A", false, Utf8ToGbk(file));
  ASSERT_FALSE(result.failed) << result.error;
  EXPECT_EQ(result.imported, 2);
  const auto rows = Rows(Side::Bought);
  ASSERT_EQ(rows.size(), 3u);  // the account's old row went, the other account's stayed
  // In uniqid order the kept row of the other account comes first, ahead of the two new ones.
  EXPECT_EQ(rows[0][5], "other");
  // doctype 2, nick the account, no seller nick, status 1, every field as typed (the apostrophe
  // and the blanks too), amounts and ship time left empty, a deal time set.
  EXPECT_EQ(rows[1], (Lines{rows[1][0],
                            "2",
                            "买家A",
                            "",
                            "1",
                            "B1",
                            "S1",
                            "快递",
                            "顺丰速运",
                            "SF001",
                            "浙江省杭州市 O'Brien路1号",
                            "张三",
                            "13800000001",
                            "0571-1",
                            "",
                            "",
                            "",
                            "text",
                            "null",
                            "1"}));
  // The quotes of the second line are dropped, the empty logistics type and phone read back empty,
  // and the blanks around the address stay.
  EXPECT_EQ(rows[2], (Lines{rows[2][0], "2",     "买家A",    "",     "1",           "B2", "S2", "",
                            "中通快递", "ZT002", " 上海市 ", "李四", "13800000002", "",   "",   "",
                            "",         "text",  "null",     "1"}));
}

TEST_F(OrderImport, SoldLinesOfNineOrTenFieldsAndTheIdentCode) {
  const std::string file = kSoldHeading +
                           "S1,B1,快递,顺丰速运,SF1,地址1,王五,1390001,\r\n"
                           "S2,B2,虚拟物品,,,地址2,赵六,1390002,,ID-778\r\n";
  const OrderImportResult result = Import(Side::Sold, "卖家", true, Utf8ToGbk(file));
  ASSERT_FALSE(result.failed) << result.error;
  const auto rows = Rows(Side::Sold);
  ASSERT_EQ(rows.size(), 2u);
  // nick (the customer) stays NULL, seller_nick is the account, status 2.
  EXPECT_EQ((Lines{rows[0][2], rows[0][3], rows[0][4], rows[0][17], rows[0][18], rows[0][19]}),
            (Lines{"", "卖家", "2", "", "null", "text"}));
  EXPECT_EQ(rows[1][5], "S2");
  // A tenth field becomes the identcode.
  EXPECT_EQ(rows[1][17], "ID-778");
}

// What the export wrote, the import reads back: a sold file whose fields were written as the
// export writes them stores the original texts, formula marks taken off.
TEST_F(OrderImport, ReadsBackFormulaCellsAsTheExportWroteThem) {
  // None of the texts holds a comma or a double quote, since SplitImportFields splits at every
  // comma and drops quotes.
  const Lines texts = {"=cmd|' /C calc'!A0",
                       "@SUM(A1)",
                       "+8613800000000",
                       "-2+3",
                       "\t=1",
                       "-1.50",
                       "'abc",
                       "'=x",
                       "''@y",
                       "'-1.50",
                       "'",
                       "-",
                       "普通地址"};
  std::string file = kSoldHeading;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string id = "S" + std::to_string(i);
    const std::string_view t = texts[i];
    // The id is the sold order number, and the same text fills the other nine fields, written with
    // marks and quoting as the export writes them.
    AppendCsvLine(file, {id, t, t, t, t, t, t, t, t, t});
  }
  // The export's GB18030 encoding is used, so the import reads it through the same decoder as a
  // GBK file.
  const OrderImportResult result = Import(Side::Sold, "卖家", true, EncodeOrderFile(file));
  ASSERT_FALSE(result.failed) << result.error;
  const auto rows = Rows(Side::Sold);
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(texts[i]));
    EXPECT_EQ(rows[i][5], "S" + std::to_string(i));
    // Columns 6 to 13 hold fields 2 to 9 of the line, bizOrderId_fk through receiver_phone.
    for (std::size_t column = 6; column <= 13; ++column) EXPECT_EQ(rows[i][column], texts[i]);
    EXPECT_EQ(rows[i][17], texts[i]);  // identcode
  }
}

TEST_F(OrderImport, AppendTwiceStoresTwiceReplaceTwiceOnce) {
  const std::string file = Utf8ToGbk(kSoldHeading + "S1,B1,,,,a,r,m,p\r\nS2,B2,,,,a,r,m,p\r\n");
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "append" : "replace");
    // The table is emptied before each mode, so the counts start from zero.
    db->Execute("delete from TB_Order_Object");
    ASSERT_EQ(Import(Side::Sold, "卖家", append, file).imported, 2);
    ASSERT_EQ(Import(Side::Sold, "卖家", append, file).imported, 2);
    // Append keeps both imports, 2 + 2 rows; replace deletes the account's rows before each
    // import, so only the last 2 stay.
    EXPECT_EQ(Rows(Side::Sold).size(), append ? 4u : 2u);
  }
}

// A sub-account's name is stored whole, and the replace deletes by the whole name only.
TEST_F(OrderImport, AccountWithColonIsStoredAndReplacedWhole) {
  test::InsertOrder(*db, Side::Bought, {.nick = "shop", .bizOrderId = "parent's"});
  const std::string file = Utf8ToGbk(kBoughtHeading + "B1,,,,,a,r,m,p\r\n");
  // Two replace imports for "shop:child" leave one B1 row, and the row of "shop" survives, so the
  // delete matches the whole name, not the part before the colon.
  ASSERT_EQ(Import(Side::Bought, "shop:child", false, file).imported, 1);
  ASSERT_EQ(Import(Side::Bought, "shop:child", false, file).imported, 1);
  const auto rows = Rows(Side::Bought);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((Lines{rows[0][2], rows[0][5]}), (Lines{"shop", "parent's"}));
  EXPECT_EQ((Lines{rows[1][2], rows[1][5]}), (Lines{"shop:child", "B1"}));
}

TEST_F(OrderImport, HeadingOnlyTouchesNothingEvenInReplaceMode) {
  test::InsertOrder(*db, Side::Sold, {.sellerNick = "卖家", .bizOrderId = "kept"});
  for (const std::string& file :
       {kSoldHeading, std::string("标题"), std::string(), "\xEF\xBB\xBF" + kSoldHeading}) {
    const OrderImportResult result = Import(Side::Sold, "卖家", false, file);
    // noData is reported instead of a failure, and replace mode deletes nothing when there is
    // nothing to import.
    EXPECT_TRUE(result.noData) << file;
    EXPECT_FALSE(result.failed);
  }
  EXPECT_EQ(Rows(Side::Sold).size(), 1u);
}

TEST_F(OrderImport, BlankLinesAreSkippedButCountedInTheProgress) {
  // Five lines with the heading: S1, an empty line, a line of blanks only, and S2 without a final
  // line end.
  const std::string file =
      Utf8ToGbk(kSoldHeading + "S1,B1,,,,a,r,m,p\r\n\r\n   \r\nS2,B2,,,,a,r,m,p");
  std::vector<std::pair<int, int>> seen;
  const OrderImportResult result =
      Import(Side::Sold, "卖家", false, file, [&](int line, int count) {
        seen.emplace_back(line, count);
        return true;
      });
  EXPECT_EQ(result.imported, 2);
  // Progress comes only for imported lines, 2 and 5 of 5; the empty line and the blanks-only line,
  // 3 and 4, get no callback but still count in the total.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 5}, {5, 5}}));
}

TEST_F(OrderImport, Utf8WithByteOrderMarkAndGbkStoreTheSameRows) {
  const std::string text =
      kBoughtHeading + "B1,S1,快递,韵达快递,YD1,广东省深圳市南山区,陈静,1,2\r\n";
  // A UTF-8 byte order mark selects UTF-8 decoding; without it the bytes are read as GB18030,
  // which covers GBK.
  ASSERT_EQ(Import(Side::Bought, "买家", true, "\xEF\xBB\xBF" + text).imported, 1);
  ASSERT_EQ(Import(Side::Bought, "买家", true, Utf8ToGbk(text)).imported, 1);
  // A character GBK lacks comes in through GB18030.
  ASSERT_EQ(
      Import(Side::Bought, "买家", true, EncodeOrderFile(kBoughtHeading + "B3,,,,,𠮷野家,,,\r\n"))
          .imported,
      1);
  auto rows = Rows(Side::Bought);
  ASSERT_EQ(rows.size(), 3u);
  // Blanking the uniqids leaves only the stored texts to compare.
  rows[0][0] = rows[1][0] = "";  // the uniqids differ
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[1][8], "韵达快递");
  // Column 10 is the address, holding the character that only GB18030 could carry.
  EXPECT_EQ(rows[2][10], "𠮷野家");
}

// Every failing line leaves the table exactly as it was, reports 0 rows and names the line; the
// memo gets the statement last given to the database with its values written in.
TEST_F(OrderImport, AFailingLineRollsEverythingBack) {
  test::InsertOrder(*db, Side::Bought, {.nick = "买家", .bizOrderId = "mine"});
  test::InsertOrder(*db, Side::Sold, {.sellerNick = "卖家", .bizOrderId = "mine"});
  const std::string good = "1,2,t,c,id,a,r,m,p\r\n";
  struct Case {
    Side side;
    std::string bytes;
    std::string error;      // the failure's text starts with this
    std::string statement;  // the memo's statement starts with this ("" for none)
  } cases[] = {
      {Side::Bought, Utf8ToGbk(kBoughtHeading + good + good + "1,2,3,4,5,6,7,8\r\n"),
       "第 4 行有 8 个字段,应为 9 个", "Insert Into TB_Order_Source("},
      {Side::Bought, Utf8ToGbk(kBoughtHeading + good + "1,2,3,4,5,6,7,8,9,10\r\n"),
       "第 3 行有 10 个字段,应为 9 个", "Insert Into TB_Order_Source("},
      {Side::Sold, Utf8ToGbk(kSoldHeading + good + "1,2,3,4,5,6,7,8,9,10,11\r\n"),
       "第 3 行有 11 个字段,应为 9 或 10 个", "Insert Into TB_Order_Object("},
      {Side::Sold, Utf8ToGbk(kSoldHeading + "1,2,3,4,5,6,7,8\r\n"),
       "第 2 行有 8 个字段,应为 9 或 10 个", "Insert Into TB_Order_Object("},
      // a quoted comma splits the field: one field too many
      {Side::Sold, Utf8ToGbk(kSoldHeading + good + "1,2,t,c,id,\"杭州,西湖\",r,m,p,code\r\n"),
       "第 3 行有 11 个字段", "Insert Into TB_Order_Object("},
      // bytes that are not GBK text, and broken UTF-8 after the mark
      {Side::Bought, Utf8ToGbk(kBoughtHeading + good) + "1,2,\x81\x20,c,id,a,r,m,p\r\n",
       "第 3 行: invalid GB18030", "delete from TB_Order_Source where nick='买家'"},
      {Side::Sold, "\xEF\xBB\xBF" + kSoldHeading + good + "1,2,\xC3\x28,c,id,a,r,m,p\r\n",
       "第 3 行: invalid UTF-8", "delete from TB_Order_Object where seller_nick='卖家'"},
  };
  const auto boughtBefore = Rows(Side::Bought);
  const auto soldBefore = Rows(Side::Sold);
  // Decoding failures leave the delete as the last statement, so no insert was given; field count
  // failures end on an insert, even when the first data line fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string account = c.side == Side::Sold ? "卖家" : "买家";
    const OrderImportResult result = Import(c.side, account, false, c.bytes);
    // Whatever the cause, the count is 0 and both tables equal their snapshots, so the
    // replace-mode delete is undone as well.
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.imported, 0);
    EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
    EXPECT_TRUE(result.lastStatement.starts_with(c.statement)) << result.lastStatement;
    EXPECT_EQ(Rows(Side::Bought), boughtBefore);
    EXPECT_EQ(Rows(Side::Sold), soldBefore);
  }
}

TEST_F(OrderImport, RefusedStatementAndCancelRollBack) {
  test::InsertOrder(*db, Side::Sold, {.sellerNick = "卖家", .bizOrderId = "mine"});
  const auto before = Rows(Side::Sold);
  const std::string file = Utf8ToGbk(kSoldHeading + "1,2,t,c,id,a,r,m,p\r\n2,3,t,c,id,a,r,m,p\r\n");

  // A statement the database refuses (here: a trigger of the test's own) on the second line.
  db->ExecuteScript(
      "create trigger refuse before insert on TB_Order_Object when new.bizOrderId='2' "
      "begin select raise(abort, 'refused by the test'); end");
  OrderImportResult result = Import(Side::Sold, "卖家", false, file);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.error, "第 3 行: refused by the test");
  // The memo ends with the values of the refused insert written in.
  EXPECT_TRUE(result.lastStatement.ends_with(",'2','3','t','c','id','a','r','m','p'"))
      << result.lastStatement;
  EXPECT_EQ(Rows(Side::Sold), before);
  db->ExecuteScript("drop trigger refuse");

  result = Import(Side::Sold, "卖家", false, file, [](int line, int) { return line < 3; });
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.error, "第 3 行: 导入已取消");
  EXPECT_EQ(Rows(Side::Sold), before);
}

}  // namespace
}  // namespace dovecart
