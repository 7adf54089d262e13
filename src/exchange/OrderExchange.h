#pragma once

// Orders in and out of CSV files: the import of bought and sold orders (replace or append), the
// import templates and the export of a list. Line handling, decoding, quoting and the statements;
// the commands around them are OrderExchangeCommands.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Csv.h"
#include "common/Side.h"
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
Statement DeleteAccountOrdersStatement(Side side, std::string_view account);
// One imported line as its insert: the import's own values (deal time now, CSV origin, the
// account, the side's status) and one bound value per field. The sold side takes "identcode"
// when the line has 10 or more fields.
Statement OrderInsertStatement(Side side, std::string_view account,
                               const std::vector<std::string>& fields);

// ---- the import ---------------------------------------------------------------------------

struct OrderImportJob {
  Side side = Side::Bought;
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

// The template's heading line from a list's column captions (column 0 first): the captions from
// the fourth column on, without the amount, freight and ship-time columns, the two nick columns
// and any column without a caption. Ended by CR LF.
std::string TemplateLine(const std::vector<std::string>& captions);
// The proposed template file name of a side.
std::string TemplateFileName(Side side);

}  // namespace dovecart
