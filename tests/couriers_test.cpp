/*
 * Tests the courier list: keyword search over TB_Logistics, CSV export in GBK, and import of a GBK
 * or byte-order-marked UTF-8 file that replaces the table. The CourierDb fixture gives each test a
 * fresh database file with the schema. It also provides helpers to set the table's rows, read them
 * back in insertion order, and run the search statement. Import cases check the stored rows, the
 * imported count, the progress calls and the last statement tried. They also check that a failure
 * leaves the earlier rows in place. Lookup by company name is tested last.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Gbk.h"
#include "couriers/Couriers.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// Mirrors the three TB_Logistics columns compared here. The defaulted == lets whole tables be
// compared with EXPECT_EQ.
struct Courier {
  std::string companyId, companyName, buttonId;
  bool operator==(const Courier&) const = default;
};

// Lets gtest print a row's fields in failure messages.
std::ostream& operator<<(std::ostream& os, const Courier& c) {
  return os << "{" << c.companyId << "|" << c.companyName << "|" << c.buttonId << "}";
}

// A real database file with the delivered schema and a courier table of the test's choice.
class CourierDb : public ::testing::Test {
 protected:
  // Each test object owns its own temp directory and file, so no rows carry over between tests.
  void SetUp() override {
    db_ = Database::Create((dir_.path() / "couriers.db").string(), "test-password");
    CreateSchema(*db_);
  }

  void Put(const std::vector<Courier>& rows) {
    // Deletes first, so Put leaves exactly the given rows rather than adding to whatever was
    // there.
    db_->Execute("delete from TB_Logistics");
    for (const auto& r : rows) {
      // The values are bound as parameters, so quotes are stored exactly as typed.
      db_->Execute("insert into TB_Logistics(Company_ID,Company_Name,ButtonID) select ?,?,?",
                   {r.companyId, r.companyName, r.buttonId});
    }
  }

  std::vector<Courier> Table() {
    std::vector<Courier> out;
    // Ordering by rowid returns rows in insertion order, which is the order the expectations are
    // written in.
    for (const auto& row : db_->Query("select * from TB_Logistics order by rowid")) {
      out.push_back({row.text("Company_ID"), row.text("Company_Name"), row.text("ButtonID")});
    }
    return out;
  }

  std::vector<std::string> SearchCodes(const std::string& keyword) {
    // Runs the statement exactly as CourierSearchStatement builds it, with its bound parameters,
    // and keeps only each row's button id.
    const Statement s = CourierSearchStatement(keyword);
    std::vector<std::string> codes;
    for (const auto& row : db_->Query(s.sql, s.params)) {
      codes.push_back(CourierListRowFrom(row).buttonId);
    }
    return codes;
  }

  // dir_ is declared before db_, so db_ is destroyed first and the database closes before its
  // directory goes away.
  test::TempDir dir_;
  std::unique_ptr<Database> db_;
};

// The names hold a quote, an underscore and shared substrings, so searches can exercise quoting
// and wildcards.
const std::vector<Courier> kSearchRows = {
    {"EMS", "EMS", "EMS"},       {"POSTB", "邮政EMS经济快递", "POSTB"},
    {"STO", "申通快递", "STO"},  {"OBE", "O'Brien Express", "OBE"},
    {"YTO", "圆通_速递", "YTO"}, {"SF", "顺丰速运", "SF"},
};

TEST_F(CourierDb, SearchMatchesNameOrCodeAnywhere) {
  Put(kSearchRows);
  const std::vector<std::string> all = {"EMS", "POSTB", "STO", "OBE", "YTO", "SF"};
  // Results keep table order. Blank keywords match every row because the statement then adds no
  // condition.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"EMS", {"EMS", "POSTB"}},
      {"ST", {"POSTB", "STO"}},  // code of one, name of none, code of the other
      {"快递", {"POSTB", "STO"}},
      {"", all},
      {"   ", all},
      // A quote is searched for, not spliced into the statement.
      {"'", {"OBE"}},
      {"O'Brien", {"OBE"}},
      {"'; delete from TB_Logistics; --", {}},
      // LIKE wildcards keep their meaning.
      {"%", all},
      {"通_", {"STO", "YTO"}},  // "_" is any one character, not only itself
      {"顺_速", {"SF"}},
      {"顺%运", {"SF"}},
      {"无此快递", {}},
  };
  for (const auto& [keyword, expected] : cases) {
    EXPECT_EQ(SearchCodes(keyword), expected) << "keyword [" << keyword << "]";
  }
  // None of the keywords, including the one shaped like a delete, changed the table: all six rows
  // remain.
  EXPECT_EQ(Table().size(), kSearchRows.size());
}

TEST(CourierSearchStatement, ReadsInTheMemoAsTheQuotedStatement) {
  // Rendered shows the statement with its parameters written in as SQL literals. The quote in
  // "O'B" is doubled, and the keyword is wrapped in % for both the name and the button id.
  EXPECT_EQ(CourierSearchStatement(" ").Rendered(), "select * from TB_Logistics\nwhere 1=1");
  EXPECT_EQ(CourierSearchStatement("O'B").Rendered(),
            "select * from TB_Logistics\nwhere 1=1\nand (\n(company_name like '%O''B%')\n"
            "or (ButtonId like '%O''B%')\n)");
}

TEST(CourierExport, FileNameHasCsvBetweenPrefixAndDate) {
  // The date is written as yyyyMMdd with zero padding, so March 5 becomes 0305.
  EXPECT_EQ(ExportFileName("快递_", 2024, 3, 5), "快递_csv20240305");
  EXPECT_EQ(ExportFileName("", 1999, 12, 31), "csv19991231");

  // ".csv" is added only when the chosen file name has no extension of its own; a point in a
  // directory name does not count.
  const std::pair<std::string, std::string> extensions[] = {
      {"/tmp/快递_csv20240305", "/tmp/快递_csv20240305.csv"},
      {"/tmp/list.csv", "/tmp/list.csv"},
      {"/tmp/list.txt", "/tmp/list.txt"},
      {"/tmp/a.b/list", "/tmp/a.b/list.csv"},
  };
  for (const auto& [chosen, written] : extensions) {
    EXPECT_EQ(WithDefaultExtension(chosen, "csv"), written);
  }
}

TEST(CourierExport, TwoRowsGiveHeadingAndTwoGbkLines) {
  // The input is code and name pairs. The heading and the CRLF-ended lines are converted to GBK as
  // one text.
  const std::string bytes = CourierExportBytes({{"EMS", "EMS"}, {"STO", "申通快递,上海"}});
  // Fields are written unchanged: the comma inside a name is not quoted.
  EXPECT_EQ(bytes, Utf8ToGbk("编码,快递公司名称\r\nEMS,EMS\r\nSTO,申通快递,上海\r\n"));
  // Three lines: the heading plus two rows, with no empty line after the final CRLF.
  EXPECT_EQ(SplitCourierLines(GbkToUtf8(bytes)).size(), 3u);
}

TEST(CourierImportText, LinesEndAtCrLfLfOrCr) {
  // CRLF is one line end, and a lone LF or CR is one each. A final line end adds no empty line,
  // but an empty line between two ends is kept.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\n", {"a", "b", "c"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},  // LF then a lone CR: two line ends
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(SplitCourierLines(text), lines) << "[" << text << "]";
  }
}

TEST(CourierImportText, FieldsAreCutAtEveryComma) {
  // There is no CSV quoting or trimming: quotes and blanks stay in the fields, and a comma inside
  // quotes still cuts.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"1,EMS,EMS", {"1", "EMS", "EMS"}},
      {" 1 , EMS ,EMS ", {" 1 ", " EMS ", "EMS "}},
      {"\"1\",\"A,B\",\"c\"", {"\"1\"", "\"A", "B\"", "\"c\""}},
      {"1,,", {"1", "", ""}},
      {"only", {"only"}},
  };
  for (const auto& [line, fields] : cases) {
    EXPECT_EQ(SplitCourierFields(line), fields) << line;
  }
}

TEST(CourierImportText, ReadsGbkOrUtf8WithByteOrderMark) {
  // Without a byte-order mark the text is read as GBK; with the mark it is read as UTF-8 and the
  // mark is removed. Bytes that are not valid GBK throw GbkError.
  EXPECT_EQ(DecodeCourierFile(Utf8ToGbk("1,申通快递,STO")), "1,申通快递,STO");
  EXPECT_EQ(DecodeCourierFile("\xEF\xBB\xBF"
                              "1,申通快递,STO"),
            "1,申通快递,STO");
  EXPECT_THROW(DecodeCourierFile("1,\xFF,x"), GbkError);
}

// One import scenario: the file, the expected table, the imported count, whether the import fails,
// and the (line, total) progress calls it must make.
struct ImportCase {
  const char* name;
  std::string file;  // UTF-8; written as GBK
  std::vector<Courier> table;
  int imported;
  bool failed;
  std::vector<std::pair<int, int>> progress;
  std::string lastStatement;  // checked when not empty
};

TEST_F(CourierDb, ImportReplacesTheTableLineByLine) {
  // Progress counts the heading and blank lines as lines. For example, heading, blank line and one
  // row give the single call (3,3), and only imported lines are reported. A line of two or four
  // fields fails the whole import, so the table keeps kSearchRows. lastStatement then shows the
  // insert built for that line, with every field quoted. An empty or heading-only file empties the
  // table without failing.
  const ImportCase cases[] = {
      {"blank second line",
       "Company_ID,Company_Name,ButtonID\r\n\r\nEMS,EMS,EMS\r\n",
       {{"EMS", "EMS", "EMS"}},
       1,
       false,
       {{3, 3}},
       ""},
      {"blank and white lines skipped, LF and CR ends",
       "h\n1,A,a\n \t \r2,B,b\r",
       {{"1", "A", "a"}, {"2", "B", "b"}},
       2,
       false,
       {{2, 4}, {4, 4}},
       ""},
      {"heading ignored whatever it holds",
       "1,X,x\r\n2,Y,y",
       {{"2", "Y", "y"}},
       1,
       false,
       {{2, 2}},
       ""},
      {"quotes and blanks stay in the fields",
       "h\r\n\"1\",\"EMS\", EMS \r\n",
       {{"\"1\"", "\"EMS\"", " EMS "}},
       1,
       false,
       {{2, 2}},
       ""},
      {"a single quote is stored as typed",
       "h\r\n1,O'Brien,OB\r\n",
       {{"1", "O'Brien", "OB"}},
       1,
       false,
       {{2, 2}},
       ""},
      {"a short line 4 leaves the table as it was",
       "h\r\n1,A,a\r\n2,B,b\r\n3,C\r\n4,D,d\r\n",
       kSearchRows,
       0,
       true,
       {},
       "insert into TB_logistics(company_id,company_name,buttonid)\nSelect '3','C'"},
      {"a comma inside a field makes four fields",
       "h\r\n1,\"A,B\",a\r\n",
       kSearchRows,
       0,
       true,
       {},
       "insert into TB_logistics(company_id,company_name,buttonid)\n"
       "Select '1','\"A','B\"','a'"},
      {"empty file", "", {}, 0, false, {}, "delete from TB_logistics"},
      {"heading only", "Company_ID,Company_Name,ButtonID\r\n", {}, 0, false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled before each case, since a successful import replaces the table.
    Put(kSearchRows);
    std::vector<std::pair<int, int>> progress;
    const CourierImportResult r = ImportCouriers(
        *db_, Utf8ToGbk(c.file), [&](int line, int total) { progress.emplace_back(line, total); });
    EXPECT_EQ(Table(), c.table);
    EXPECT_EQ(r.imported, c.imported);
    EXPECT_EQ(r.failed, c.failed) << r.error;
    EXPECT_EQ(progress, c.progress);
    if (!c.lastStatement.empty()) {
      EXPECT_EQ(r.lastStatement, c.lastStatement);
    }
    if (c.failed) {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

TEST_F(CourierDb, UnreadableFileLeavesTheTableAsItWas) {
  Put(kSearchRows);
  // Passed as raw bytes, not through Utf8ToGbk, so the file holds bytes that GBK decoding refuses.
  const CourierImportResult r = ImportCouriers(*db_, "h\r\n1,\xFF\xFF,x\r\n");
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.imported, 0);
  EXPECT_EQ(Table().size(), kSearchRows.size());
}

TEST_F(CourierDb, RefusedStatementRollsTheWholeImportBack) {
  // Twenty couriers, and the third line of the file is refused by the database.
  std::vector<Courier> twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.push_back(
        {"C" + std::to_string(i), "快递" + std::to_string(i), "B" + std::to_string(i)});
  }
  Put(twenty);
  db_->ExecuteScript(
      "create trigger refuse before insert on TB_Logistics when new.Company_Name='坏' "
      "begin select raise(abort, 'refused by trigger'); end");
  const CourierImportResult r =
      ImportCouriers(*db_, Utf8ToGbk("h\r\n1,好,a\r\n2,坏,b\r\n3,又好,c\r\n"));
  // imported is 0 rather than 1, and the original twenty rows come back. The delete and the
  // earlier insert are undone together, and lastStatement names the refused line.
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.imported, 0);
  EXPECT_NE(r.error.find("refused by trigger"), std::string::npos) << r.error;
  EXPECT_EQ(r.lastStatement,
            "insert into TB_logistics(company_id,company_name,buttonid)\nSelect '2','坏','b'");
  EXPECT_EQ(Table(), twenty);
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_EQ(ImportCouriers(*db_, Utf8ToGbk("h\r\n1,好,a\r\n")).imported, 1);
  EXPECT_EQ(Table(), (std::vector<Courier>{{"1", "好", "a"}}));
}

TEST(CourierImportText, Messages) {
  // The caption adds (line/total) only when numbers are given. The failure text reports how many
  // rows went in and appends the error after "ERROR:".
  EXPECT_EQ(CourierImportCaption(), "正在从文件导入数据...");
  EXPECT_EQ(CourierImportCaption(3, 3), "正在从文件导入数据...(3/3)");
  EXPECT_EQ(CourierImportDoneText(0), "导入数据,请确认. 共 0 项");
  EXPECT_EQ(CourierImportFailedText(2, "bad"),
            "导入失败请检查csv文件内容是否正确.\r\n其中 2 项已被导入.ERROR:bad");
}

// The rows the fixture file is expected to produce; JD and DBL share the button id OTHER.
const std::vector<Courier> kFixtureRows = {
    {"SF", "顺丰速运", "SF"},          {"ZTO", "中通快递", "ZTO"},  {"YUNDA", "韵达快递", "YUNDA"},
    {"EMS", "邮政EMS特快专递", "EMS"}, {"JD", "京东物流", "OTHER"}, {"DBL", "德邦快递", "OTHER"},
};

TEST_F(CourierDb, SpreadsheetGbkFileImportsWithChineseNamesAndExportsBack) {
  // Read as raw bytes, so the GBK encoding reaches ImportCouriers unchanged.
  const std::string gbk = test::ReadFileBytes(test::FixturesDir() / "couriers/couriers_gbk.csv");
  const CourierImportResult r = ImportCouriers(*db_, gbk);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.imported, 6);
  EXPECT_EQ(Table(), kFixtureRows);

  // The same file saved as UTF-8 with a byte-order mark reads the same.
  ImportCouriers(*db_, "\xEF\xBB\xBF" + GbkToUtf8(gbk));
  // The result equals the fixture rows again, not twice as many, so the second import replaced the
  // table.
  EXPECT_EQ(Table(), kFixtureRows);

  // The list's export, read back as the file a spreadsheet would open, gives the list again.
  std::vector<CourierListRow> list;
  // An empty keyword lists every row in table order, which is the list the export writes.
  const Statement all = CourierSearchStatement("");
  for (const auto& row : db_->Query(all.sql, all.params)) list.push_back(CourierListRowFrom(row));
  const std::string file = (dir_.path() / "快递_csv20240305.csv").string();
  test::WriteFileBytes(file, CourierExportBytes(list));

  // Read back the way an import reads a file: decode, split into lines, then split into fields.
  // Every row must give exactly two fields, which holds because no fixture name contains a comma.
  const auto lines = SplitCourierLines(DecodeCourierFile(test::ReadFileBytes(file)));
  ASSERT_EQ(lines.size(), list.size() + 1);
  EXPECT_EQ(lines[0], "编码,快递公司名称");
  std::vector<CourierListRow> readBack;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto fields = SplitCourierFields(lines[i]);
    ASSERT_EQ(fields.size(), 2u) << lines[i];
    readBack.push_back({fields[0], fields[1]});
  }
  EXPECT_EQ(readBack, list);
}

TEST_F(CourierDb, LookupTakesTheFirstRowOfTheWholeNameTrimmed) {
  // The first row has blanks and a tab around its codes, two rows share one name, and one stored
  // name ends in a blank.
  Put({
      {" STO-ID ", "申通快递", "\tSTO "},
      {"STO-2", "申通快递", "STO2"},
      {"OB", "O'Brien Express", "OTHER"},
      {"YTO", "圆通速递 ", "YTO"},
      {"EMS", "EMS", ""},
  });
  struct Case {
    const char* name;
    const char* buttonId;
    const char* companyId;
  };
  // The lookup needs the whole name. When two rows share 申通快递 the first wins, and its codes come
  // back with the blanks and tab cut off. A name that matches no row gives two empty codes.
  const Case cases[] = {
      {"申通快递", "STO", "STO-ID"},
      {"O'Brien Express", "OTHER", "OB"},
      {"EMS", "", "EMS"},
      {"申通", "", ""},      // no partial match
      {"圆通速递", "", ""},  // the stored name is not trimmed
      {"无此快递", "", ""},
      {"' or '1'='1", "", ""},
  };
  for (const auto& c : cases) {
    // "EMS" shows that an empty stored button id comes back empty while the company id is still
    // found.
    const CourierCodes codes = LookupCourier(*db_, c.name);
    EXPECT_EQ(codes.buttonId, c.buttonId) << c.name;
    EXPECT_EQ(codes.companyId, c.companyId) << c.name;
  }
}

}  // namespace
}  // namespace dovecart
