#pragma once

// The courier table TB_Logistics: the list's search, the base-data import from CSV, the list's
// export and copy texts, and the lookup that shipping uses to turn a courier name into codes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Database.h"
#include "store/Statement.h"

namespace dovecart {

// One row of the courier list: the code (the row's caption) and the company name.
struct CourierListRow {
  std::string buttonId;
  std::string companyName;
  bool operator==(const CourierListRow&) const = default;
};

// ---- search -------------------------------------------------------------------------------

// The list's statement. A keyword that is blank after trimming lists every row; otherwise the
// keyword is matched anywhere in the name or the code, and `%` and `_` in it keep their LIKE
// meaning.
Statement CourierSearchStatement(std::string_view keyword);
CourierListRow CourierListRowFrom(const DbRow& row);

// ---- copy and export ----------------------------------------------------------------------

// The chosen texts joined with CR LF, no break after the last.
std::string JoinCopyText(const std::vector<std::string>& texts);

// The proposed export file name: prefix, "csv", then the date as yyyymmdd (no extension: the
// save dialog's default extension adds ".csv").
std::string ExportFileName(std::string_view prefix, int year, int month, int day);
// Appends ".csv" when the chosen file name has no extension, as a default extension does.
std::string WithDefaultExtension(const std::string& path, std::string_view extension);

// The export file's bytes: the heading "编码,快递公司名称" and one line per row, fields unchanged
// (no quoting), each line ended by CR LF, in GBK. Throws GbkError for a character GBK lacks.
std::string CourierExportBytes(const std::vector<CourierListRow>& rows);

// ---- import -------------------------------------------------------------------------------

// The file's text: UTF-8 when it starts with a UTF-8 byte-order mark (dropped), else GBK.
// Throws GbkError for bytes that are not GBK.
std::string DecodeCourierFile(std::string_view bytes);
// Lines ended by CR LF, LF or CR; a final line end does not start another line.
std::vector<std::string> SplitCourierLines(std::string_view text);
// The fields of one line, cut at every ","; no quoting, blanks and quotes stay in the fields.
std::vector<std::string> SplitCourierFields(std::string_view line);
// "insert into TB_logistics(...)" / "Select ?,?,?": one placeholder per field, so a line with the
// wrong number of fields renders as the statement it would have been.
Statement CourierInsertStatement(const std::vector<std::string>& fields);

// "正在从文件导入数据..." and, per line, "正在从文件导入数据...(3/3)".
std::string CourierImportCaption();
std::string CourierImportCaption(int lineNumber, int lineCount);

struct CourierImportResult {
  int imported = 0;
  bool failed = false;
  std::string error;          // the failure's text, shown after "ERROR:"
  std::string lastStatement;  // the statement last given to the database, rendered
};

// Replaces the table with the file's couriers, all or nothing. The file is decoded and every
// line after the heading that is not blank is checked for its three fields before the table is
// touched; then, inside one transaction, the table is emptied and the lines are inserted with
// their fields bound as values. `progress` runs before each insert with the line number (the
// heading is line 1) and the number of lines. Any failure (an unreadable file, a line with other
// than three fields, a refused statement) leaves the table as it was, with `imported` 0.
CourierImportResult ImportCouriers(Database& db, std::string_view fileBytes,
                                   const std::function<void(int, int)>& progress = {});

// "导入数据,请确认. 共 " + count + " 项"
std::string CourierImportDoneText(int count);
// "导入失败请检查csv文件内容是否正确.\r\n其中 " + count + " 项已被导入." + "ERROR:" + error
std::string CourierImportFailedText(int count, std::string_view error);

// ---- lookup for shipping ------------------------------------------------------------------

struct CourierCodes {
  std::string buttonId;   // the consign page's button and the API's company code
  std::string companyId;  // the value in the consign page's drop-down of other couriers
};

// The first row whose Company_Name equals the whole name (no partial match, the stored name
// untrimmed), its ButtonID and Company_ID trimmed; both empty when no row matches.
CourierCodes LookupCourier(Database& db, std::string_view companyName);

}  // namespace dovecart
