// Moving one column's value between a delta or packet (platform::Value), a statement's
// parameters and a statement's result, by the column's stored type.
#pragma once

#include "platform/data/field_def.h"
#include "server/record_tables.h"
#include "server/storage/database.h"

#include <string>

namespace server {

// The value a client sent, as it is to be stored: texts of code columns in the host's
// code form, amounts rounded to the cent. Throws ServiceError naming the column when the value does not fit it.
platform::Value storedForm(const ColumnShape& c, platform::Value v);

// Refuses, naming the column, a stored-form text about to be written that is wider than
// the column's field or, outside descriptions, holds a control character (a NUL in any
// text), an amount beyond platform::kLargestAmount and a date outside the years 0001 to
// 9999. Values a client loaded are not checked: a row stored before these rules can still
// be found and deleted.
void requireWritable(const ColumnShape& c, const platform::Value& stored);

void bindValue(Statement& st, int index, const ColumnShape& c, const platform::Value& v);
// The same, a text bound in place (Statement::bindTextInPlace): `v` outlives the run.
void bindValueInPlace(Statement& st, int index, const ColumnShape& c, const platform::Value& v);
platform::Value readValue(const Statement& st, int column, platform::FieldType type);

// Same stored content: an empty text equals null; numbers compare exactly.
bool sameValue(const platform::Value& a, const platform::Value& b);
// The same for a value of column `c`: amounts compare at the cent.
bool sameValue(const ColumnShape& c, const platform::Value& a, const platform::Value& b);

// C0 controls, DEL and the C1 controls (U+0080..U+009F, C2 80..C2 9F in UTF-8).
bool hasControlCharacter(std::string_view s);

// The shortest text that reads back as `d`, exactly as std::to_chars writes it (amounts at
// the cent without its general search); returns the end of the text.
char* writeNumber(char* out, char* end, double d);

// A value as text for keys and messages ("" for null).
std::string valueText(const platform::Value& v);

// The same text, formatted in place: a number or date needs no allocation.
class StoredText {
public:
    explicit StoredText(const platform::Value& v);
    StoredText(const StoredText&) = delete;  // the view may point into the buffer
    StoredText& operator=(const StoredText&) = delete;
    std::string_view view() const { return view_; }

private:
    char buffer_[32];
    std::string_view view_;
};

}  // namespace server
