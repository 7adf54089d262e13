#include "exchange/OrderExchange.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

#include "common/Gbk.h"
#include "common/Side.h"
#include "common/Text.h"

namespace dovecart {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kOrderFields = 9;          // both sides
constexpr int kSoldFieldsWithCode = 10;  // the sold side's optional identcode
// From this many lines on an import writes its pages straight into the file (DirectWrites): past
// about a thousand pages the WAL would have them copied again by a checkpoint at the commit.
constexpr int kDirectWriteLines = 2000;

// A failure whose text already names its line.
class LineFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string LineText(int lineNumber) {
  return "第 " + std::to_string(lineNumber) + " 行";
}

// The fields a line of the side must have, as the failure names them.
bool FieldCountFits(Side side, std::size_t count) {
  if (side == Side::Sold) return count == kOrderFields || count == kSoldFieldsWithCode;
  return count == kOrderFields;
}

std::string FieldCountError(Side side, int lineNumber, std::size_t count) {
  return LineText(lineNumber) + "有 " + std::to_string(count) + " 个字段,应为 " +
         (side == Side::Sold ? "9 或 10" : "9") + " 个";
}

// The inserts of one import, prepared once per shape (the sold side has two: with and without
// identcode). They run as "values (...)": the engine takes "select" of constants for a statement
// that may write many rows and keeps a statement journal for it; a single row of values needs
// none. Same columns, same values; the memo still shows the "select" form.
class InsertCache {
 public:
  InsertCache(Database& db, Side side, std::string_view account)
      : db_(db), side_(side), account_(account) {}

  // Stores the fields as one row. On a failure `rendered` gets the
  // statement with its values written in.
  void Run(const std::vector<std::string>& fields, std::string& rendered) {
    Shape& shape = ShapeFor(fields.size());
    params_.resize(fields.size() + 1);
    params_[0] = account_;
    // Copied into the strings the values already hold, so a line costs no allocation here.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto* held = std::get_if<std::string>(&params_[i + 1])) {
        held->assign(fields[i]);
      } else {
        params_[i + 1] = fields[i];
      }
    }
    try {
      shape.prepared->Execute(params_);
    } catch (...) {
      // Written out only when it is needed: rendering every line would cost the import time.
      rendered = Database::Render(shape.sql, params_);
      throw;
    }
  }
  static std::string AsValues(const std::string& sql) {
    const std::size_t select = sql.rfind("\nSelect ");
    return sql.substr(0, select) + "\nvalues (" + sql.substr(select + 8) + ")";
  }

 private:
  struct Shape {
    std::size_t fieldCount = 0;
    std::string sql;  // the "select" form, for the memo
    std::optional<DbPrepared> prepared;
  };
  Shape& ShapeFor(std::size_t fieldCount) {
    for (Shape& shape : shapes_) {
      if (shape.fieldCount == fieldCount) return shape;
    }
    Shape& shape = shapes_.emplace_back();
    shape.fieldCount = fieldCount;
    shape.sql = OrderInsertStatement(side_, account_, std::vector<std::string>(fieldCount)).sql;
    shape.prepared.emplace(db_.Prepared(AsValues(shape.sql)));
    return shape;
  }

  Database& db_;
  Side side_;
  std::string account_;
  std::vector<Shape> shapes_;
  DbParams params_;
};

}  // namespace

// ---- reading a file -----------------------------------------------------------------------

std::optional<std::string_view> LineCursor::Next() {
  if (at_ >= text_.size()) return std::nullopt;
  const std::size_t start = at_;
  std::size_t end = start;
  while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
  if (end == text_.size()) {
    at_ = text_.size();
    return text_.substr(start);
  }
  at_ = end + 1;
  if (text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
  return text_.substr(start, end - start);
}

int CountLines(std::string_view text) {
  LineCursor cursor(text);
  int count = 0;
  while (cursor.Next()) ++count;
  return count;
}

OrderFileText ClassifyOrderFile(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return {bytes.substr(kUtf8Bom.size()), true};
  return {bytes, false};
}

void SplitImportFields(std::string_view line, std::vector<std::string>& fields) {
  std::size_t count = 0;
  auto field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& f = fields[count++];
    f.clear();
    return f;
  };
  std::string* current = &field();
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != ',' && c != '"') continue;
    current->append(line, run, i - run);
    run = i + 1;
    if (c == ',') current = &field();
  }
  current->append(line, run, line.size() - run);
  fields.resize(count);
}

std::vector<std::string> SplitImportFields(std::string_view line) {
  std::vector<std::string> fields;
  fields.reserve(kSoldFieldsWithCode);
  SplitImportFields(line, fields);
  return fields;
}

// ---- statements ---------------------------------------------------------------------------

Statement DeleteAccountOrdersStatement(Side side, std::string_view account) {
  const std::string column = side == Side::Sold ? "seller_nick" : "nick";
  return {std::string("delete from ") + OrderTable(side) + " where " + column + "=?",
          {std::string(account)}};
}

Statement OrderInsertStatement(Side side, std::string_view account,
                               const std::vector<std::string>& fields) {
  const bool sold = side == Side::Sold;
  Statement s;
  // Built in one buffer: an import builds one of these for every line.
  s.sql.reserve(256 + 2 * fields.size());
  s.sql += "Insert Into ";
  s.sql += OrderTable(side);
  s.sql += "(\n";
  s.sql += sold ? "dealtime,doctype,seller_nick,trade_status,bizOrderId,bizOrderId_fk\n"
                : "dealtime,doctype,nick,trade_status,bizOrderId,bizOrderId_fk\n";
  s.sql +=
      ",logistics_type,logistics_company,logistics_id,addr,receiver_name,receiver_mobile,"
      "receiver_phone\n";
  if (sold && fields.size() >= kSoldFieldsWithCode) s.sql += ",identcode\n";
  s.sql += ")\n";
  s.sql += sold ? "Select getdate(),2,?,2" : "Select getdate(),2,?,1";
  s.params.reserve(fields.size() + 1);
  s.params.emplace_back(std::string(account));
  for (const std::string& field : fields) {
    s.sql += ",?";
    s.params.emplace_back(field);
  }
  return s;
}

// ---- the import ---------------------------------------------------------------------------

OrderImportResult ImportOrders(Database& db, const OrderImportJob& job, std::string_view fileBytes,
                               const OrderImportProgress& progress) {
  OrderImportResult result;
  const OrderFileText file = ClassifyOrderFile(fileBytes);
  const int lineCount = CountLines(file.body);
  if (lineCount <= 1) {
    result.noData = true;
    return result;
  }

  int lineNumber = 0;
  try {
    ToUtf8Converter decode(file.utf8 ? "UTF-8" : "GB18030");
    InsertCache inserts(db, job.side, job.account);
    std::optional<DirectWrites> direct;
    if (lineCount >= kDirectWriteLines) direct.emplace(db);
    // The delete and every insert stand or fall together: a failure or a cancel half-way
    // rolls all of them back when the transaction goes out of scope uncommitted.
    Transaction transaction(db);
    if (!job.append) {
      const Statement remove = DeleteAccountOrdersStatement(job.side, job.account);
      result.lastStatement = remove.Rendered();
      db.Execute(remove.sql, remove.params);
    }
    std::string text;                 // the line in UTF-8
    std::vector<std::string> fields;  // its fields; both reused from line to line
    LineCursor lines(file.body);
    lines.Next();  // the heading is never data
    lineNumber = 1;
    while (auto line = lines.Next()) {
      ++lineNumber;
      if (TrimView(*line).empty()) continue;
      if (progress && !progress(lineNumber, lineCount)) {
        throw LineFailure(LineText(lineNumber) + ": 导入已取消");
      }
      decode.Convert(*line, text);
      SplitImportFields(text, fields);
      for (std::string& field : fields) UnmarkFormulaText(field);
      if (!FieldCountFits(job.side, fields.size())) {
        result.lastStatement = OrderInsertStatement(job.side, job.account, fields).Rendered();
        throw LineFailure(FieldCountError(job.side, lineNumber, fields.size()));
      }
      inserts.Run(fields, result.lastStatement);
      ++result.imported;
    }
    transaction.Commit();
  } catch (const LineFailure& e) {
    result.failed = true;
    result.imported = 0;
    result.error = e.what();
  } catch (const std::exception& e) {
    result.failed = true;
    result.imported = 0;  // rolled back: the table holds its old rows
    result.error = lineNumber > 1 ? LineText(lineNumber) + ": " + e.what() : e.what();
  }
  return result;
}

// ---- texts of the import ------------------------------------------------------------------

std::string ImportCaption() {
  return "正在从文件导入数据...";
}

std::string ImportCaption(int lineNumber, int lineCount) {
  return ImportCaption() + "(" + std::to_string(lineNumber) + "/" + std::to_string(lineCount) + ")";
}

std::string ImportDoneText(int count) {
  return "完成导入数据,请确认. 共 " + std::to_string(count) + " 项,请确认";
}

std::string ImportFailedText(int count, std::string_view error) {
  return "导入失败请检查csv文件内容是否正确.\r\n其中 " + std::to_string(count) + " 项已被导入." +
         "ERROR:" + std::string(error);
}

// ---- templates and exports ----------------------------------------------------------------

std::string TemplateLine(const std::vector<std::string>& captions) {
  std::string line;
  for (std::size_t column = 3; column < captions.size(); ++column) {
    // Amount, freight and ship time, and the two nicks, are not imported.
    if (column == 5 || column == 6 || column == 7 || column == 15 || column == 16) continue;
    if (captions[column].empty()) continue;
    if (!line.empty()) line += ',';
    line += captions[column];
  }
  return line + "\r\n";
}

std::string TemplateFileName(Side side) {
  return side == Side::Sold ? "已卖出宝贝_导入模版.csv" : "已买到宝贝_导入模版.csv";
}

}  // namespace dovecart
