// The value of a currency index on a day, as GetMovIndice answers it and GeraNF converts
// with it. A rate (reais per unit of the currency) must be positive: a rate of 0 or less
// would turn every amount of the note into nothing, so it is refused naming the index and
// the day. A percentage index adds its value and may be 0 or negative.
#pragma once

#include "platform/data/field_def.h"
#include "server/storage/database.h"

#include <optional>
#include <string>

namespace server {

struct IndexValue {
    double value = 0;
    bool percentage = false;  // INDICE.IDPERVALOR "1": the amount plus this percentage
};

// Empty when the index has no value on `day`; throws ServiceError for a rate that is not positive.
// `index` in the stored code form.
std::optional<IndexValue> indexValueOn(Database& db, const std::string& index, platform::Date day);

}  // namespace server
