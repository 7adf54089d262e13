/*
 * Builds the statements, texts and file bytes behind the courier table TB_Logistics and runs its
 * import. Search and insert statements carry their values as bound parameters. Exports are written
 * in GBK, and an import file is read as GBK unless a UTF-8 byte-order mark says otherwise.
 * ImportCouriers chains the import helpers: decode, split into lines and fields, build every
 * insert, then replace the table in one transaction.
 */
#include "couriers/Couriers.h"

#include <cstdio>
#include <exception>

#include "common/Gbk.h"
#include "common/Text.h"

namespace dovecart {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kCourierFields = 3;

}  // namespace

Statement CourierSearchStatement(std::string_view keyword) {
  Statement s;
  s.sql = "select * from TB_Logistics\nwhere 1=1";
  // The trim only decides whether to filter. The untrimmed keyword goes into the pattern, so " sf"
  // matches only names or codes holding that leading space.
  if (!TrimView(keyword).empty()) {
    // The pattern is one bound value, so the memo renders it as '%keyword%'.
    std::string pattern = "%" + std::string(keyword) + "%";
    s.sql += "\nand (\n(company_name like ?)\nor (ButtonId like ?)\n)";
    s.params = {pattern, pattern};
  }
  return s;
}

CourierListRow CourierListRowFrom(const DbRow& row) {
  return {row.text("ButtonID"), row.text("Company_Name")};
}

std::string JoinCopyText(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += texts[i];
  }
  return out;
}

std::string ExportFileName(std::string_view prefix, int year, int month, int day) {
  char date[16];
  // %04d%02d%02d pads to eight digits, so month 1 and day 5 come out as "01" and "05" after the
  // year.
  std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  return std::string(prefix) + "csv" + date;
}

std::string WithDefaultExtension(const std::string& path, std::string_view extension) {
  std::size_t slash = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  // A dot counts only after the last slash or backslash: "out.d/list" has its dot in the folder,
  // so it becomes "out.d/list.csv", while "list.txt" stays as it is.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path;
  return path + "." + std::string(extension);
}

std::string CourierExportBytes(const std::vector<CourierListRow>& rows) {
  std::string text = "编码,快递公司名称\r\n";
  for (const auto& row : rows) text += row.buttonId + "," + row.companyName + "\r\n";
  return Utf8ToGbk(text);
}

std::string DecodeCourierFile(std::string_view bytes) {
  // Bytes after the mark are taken as UTF-8 without any check.
  if (bytes.starts_with(kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  return GbkToUtf8(bytes);
}

std::vector<std::string> SplitCourierLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A CR directly followed by LF is one line end, so "a\r\n\r\nb" gives "a", "" and "b". The
    // import later skips the empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::string> SplitCourierFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at = line.find(','); at != std::string_view::npos; at = line.find(',', start)) {
    fields.emplace_back(line.substr(start, at - start));
    start = at + 1;
  }
  // The piece after the last comma is always added, so "a,,b" gives three fields and an empty line
  // gives one empty field.
  fields.emplace_back(line.substr(start));
  return fields;
}

Statement CourierInsertStatement(const std::vector<std::string>& fields) {
  Statement s;
  s.sql = "insert into TB_logistics(company_id,company_name,buttonid)\nSelect ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) s.sql += ",";
    s.sql += "?";
    s.params.emplace_back(fields[i]);
  }
  return s;
}

std::string CourierImportCaption() {
  return "正在从文件导入数据...";
}

std::string CourierImportCaption(int lineNumber, int lineCount) {
  return CourierImportCaption() + "(" + std::to_string(lineNumber) + "/" +
         std::to_string(lineCount) + ")";
}

CourierImportResult ImportCouriers(Database& db, std::string_view fileBytes,
                                   const std::function<void(int, int)>& progress) {
  CourierImportResult result;
  try {
    const std::vector<std::string> lines = SplitCourierLines(DecodeCourierFile(fileBytes));
    const int lineCount = static_cast<int>(lines.size());

    // Every line is checked before the table is touched, so a bad line never leaves it half
    // replaced.
    std::vector<std::pair<int, Statement>> inserts;
    for (int i = 1; i < lineCount; ++i) {
      const std::string& line = lines[i];
      if (TrimView(line).empty()) continue;
      const std::vector<std::string> fields = SplitCourierFields(line);
      Statement insert = CourierInsertStatement(fields);
      // A wrong line stops the whole import before any row is deleted. The statement is still
      // rendered, so the log shows what that line would have run.
      if (fields.size() != kCourierFields) {
        result.lastStatement = insert.Rendered();
        result.failed = true;
        result.error = "第 " + std::to_string(i + 1) + " 行有 " + std::to_string(fields.size()) +
                       " 个字段,应为 3 个: Company_ID,Company_Name,ButtonID";
        return result;
      }
      inserts.emplace_back(i + 1, std::move(insert));
    }

    // One transaction: a statement the database refuses rolls the whole import back.
    Transaction transaction(db);
    // The delete runs inside the same transaction as the inserts, and Commit is reached only after
    // every insert has run.
    result.lastStatement = "delete from TB_logistics";
    db.Execute(result.lastStatement);
    for (const auto& [lineNumber, insert] : inserts) {
      if (progress) progress(lineNumber, lineCount);
      result.lastStatement = insert.Rendered();
      db.Execute(insert.sql, insert.params);
      ++result.imported;
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    result.failed = true;
    result.error = e.what();
    result.imported = 0;  // rolled back: the table holds its old rows
  }
  return result;
}

std::string CourierImportDoneText(int count) {
  return "导入数据,请确认. 共 " + std::to_string(count) + " 项";
}

std::string CourierImportFailedText(int count, std::string_view error) {
  return "导入失败请检查csv文件内容是否正确.\r\n其中 " + std::to_string(count) + " 项已被导入." +
         "ERROR:" + std::string(error);
}

CourierCodes LookupCourier(Database& db, std::string_view companyName) {
  const auto rows = db.Query("select Company_ID,ButtonID from TB_Logistics where company_name=?",
                             {std::string(companyName)});
  if (rows.empty()) return {};
  // When several rows share the name, only the first row the query returns is used.
  return {Trim(rows.front().text("ButtonID")), Trim(rows.front().text("Company_ID"))};
}

}  // namespace dovecart
