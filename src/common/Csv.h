#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writing CSV files the way spreadsheets read them: the order exports and templates and the
// shipment journal's export share it.

namespace dovecart {

// A field as spreadsheets read CSV: unchanged, unless it holds a comma, a double quote or a line
// break; then in double quotes with its quotes doubled.
std::string CsvField(std::string_view field);

// Buyers write names, addresses and nicks, and pages and the platform write journal messages: a
// cell that starts with "=", "+", "-", "@", TAB or CR is a formula to a spreadsheet, which would
// run it on opening the file. Such a text gets a leading apostrophe, which spreadsheets read as
// "text" and do not show; a negative number ("-1.50") stays a number. The mark is reversible: a
// text that already starts with apostrophes in front of one of those characters gets one more,
// so UnmarkFormulaText gives back exactly the text that was written; other texts, ones that
// start with an apostrophe included, stay as they are.
std::string MarkedFormulaText(std::string_view text);
// The text a marked cell stands for: one leading apostrophe fewer where MarkedFormulaText put it.
void UnmarkFormulaText(std::string& text);

// The fields marked (MarkedFormulaText) and quoted where needed, joined by ",", ended by CR LF:
// every exported line, orders and journal alike.
void AppendCsvLine(std::string& out, const std::vector<std::string_view>& fields);

// The bytes an order file is written in: GB18030, which holds every character.
std::string EncodeOrderFile(std::string_view utf8);

}  // namespace dovecart
