// Conversions between field values of different types, shared by fields and packet builders.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/field_def.h"

#include <string_view>

namespace platform {

// `v` as a value of `def`'s type: Text is cut to the width, numbers become their shortest
// decimal text, texts are parsed ("" is null for non-Text types). DataError when impossible;
// a refused text is quoted by its start and the field named by its label.
PLATFORM_DATA_EXPORT Value convertValue(const FieldDef& def, const Value& v);

// pt-BR number text ("-1.234,5": decimal comma, optional thousands dots) -> double.
// DataError naming `fieldName` on bad text, "12.5" included (a dot is never a decimal point).
PLATFORM_DATA_EXPORT double parseDecimal(std::string_view text, const std::string& fieldName);
// Optional sign and decimal digits -> integer. DataError on bad text or overflow.
PLATFORM_DATA_EXPORT std::int64_t parseInteger(std::string_view text, const std::string& fieldName);

PLATFORM_DATA_EXPORT const char* typeName(FieldType t);

}  // namespace platform
