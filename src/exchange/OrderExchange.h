#pragma once

// Orders in and out of CSV files: the import of bought and sold orders (replace or append), the
// import templates and the export of a list. Line handling, decoding, quoting and the statements;
// the commands around them are OrderExchangeCommands.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Database.h"
#include "store/Statement.h"

namespace dovecart {

// ---- reading a file -----------------------------------------------------------------------

// The lines of a file's bytes, one after the other without copying them: CR LF, LF or CR ends a
// line; a final line end does not start another line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  std::optional<std::string_view> Next();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};
// How many lines LineCursor gives for the text.
int CountLines(std::string_view text);

// How a file's bytes are read: a file that starts with the UTF-8 byte-order mark is UTF-8 (the
// mark dropped), any other is GB18030 (which reads every GBK file as GBK).
struct OrderFileText {
  std::string_view body;  // the bytes after the byte-order mark, if any
  bool utf8 = false;
};
OrderFileText ClassifyOrderFile(std::string_view bytes);

// The fields of one import line: the text between commas, with no quoting convention: every
// double quote is removed, a comma inside quotes still separates, blanks stay. (The import then
// takes each field's formula mark off: UnmarkFormulaText.)
std::vector<std::string> SplitImportFields(std::string_view line);
// The same into `fields`, whose strings are reused from line to line.
void SplitImportFields(std::string_view line, std::vector<std::string>& fields);

// ---- statements ---------------------------------------------------------------------------

// Replace mode: every row stored under the account name, the whole name (a sub-account's
// "shop:child" included).
Statement DeleteAccountOrdersStatement(int side, std::string_view account);
// One imported line as its insert: the import's own values (deal time now, CSV origin, the
// account, the side's status) and one bound value per field. The sold side takes "identcode"
// when the line has 10 or more fields.
Statement OrderInsertStatement(int side, std::string_view account,
                               const std::vector<std::string>& fields);

// ---- the import ---------------------------------------------------------------------------

struct OrderImportJob {
  int side = 0;
  std::string account;  // the chosen account name of the side, stored whole
  bool append = false;  // false: the account's rows are replaced
};

struct OrderImportResult {
  bool noData = false;  // the file has at most its heading line; nothing was touched
  bool failed = false;
  int imported = 0;           // rows stored (0 after a failure: nothing is kept)
  std::string error;          // the failure's text, naming the line
  std::string lastStatement;  // the statement last given to the database, values written in
};

// Called before each line that is imported, with its number (the heading is line 1) and the
// number of lines of the file; false cancels the import.
using OrderImportProgress = std::function<bool(int lineNumber, int lineCount)>;

// Imports the file's orders, all or nothing: the replace-mode delete and every insert run in one
// transaction, so a failing line (bytes that are not text, a wrong number of fields, a refused
// statement) or a cancel leaves the table exactly as it was. Lines are read one at a time, so
// memory does not grow with the file.
OrderImportResult ImportOrders(Database& db, const OrderImportJob& job, std::string_view fileBytes,
                               const OrderImportProgress& progress = {});

// ---- texts of the import ------------------------------------------------------------------

std::string ImportCaption();                               // "正在从文件导入数据..."
std::string ImportCaption(int lineNumber, int lineCount);  // "正在从文件导入数据...(3/10)"
std::string ImportDoneText(int count);  // "完成导入数据,请确认. 共 n 项,请确认"
std::string ImportFailedText(int count, std::string_view error);

// ---- templates and exports ----------------------------------------------------------------

// A field as spreadsheets read CSV: unchanged, unless it holds a comma, a double quote or a line
// break; then in double quotes with its quotes doubled.
std::string CsvField(std::string_view field);

// Buyers write names, addresses and nicks, and pages and the platform write journal messages: a
// cell that starts with "=", "+", "-", "@", TAB or CR is a formula to a spreadsheet, which would
// run it on opening the file. Such a text gets a leading apostrophe, which spreadsheets read as
// "text" and do not show; a negative number ("-1.50") stays a number. The mark is reversible: a
// text that already starts with apostrophes in front of one of those characters gets one more,
// so UnmarkedFormulaText gives back exactly the text that was written; other texts, ones that
// start with an apostrophe included, stay as they are.
std::string MarkedFormulaText(std::string_view text);
// The text a marked cell stands for: one leading apostrophe fewer where MarkedFormulaText put it.
void UnmarkFormulaText(std::string& text);

// The fields marked (MarkedFormulaText) and quoted where needed, joined by ",", ended by CR LF:
// every exported line, orders and journal alike.
void AppendCsvLine(std::string& out, const std::vector<std::string_view>& fields);

// The template's heading line from a list's column captions (column 0 first): the captions from
// the fourth column on, without the amount, freight and ship-time columns, the two nick columns
// and any column without a caption. Ended by CR LF.
std::string TemplateLine(const std::vector<std::string>& captions);
// The proposed template file name of a side.
std::string TemplateFileName(int side);

// The bytes an order file is written in: GB18030, which holds every character.
std::string EncodeOrderFile(std::string_view utf8);

}  // namespace dovecart
