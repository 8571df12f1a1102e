/*
 * Looks up an index's value for one exact day, with no fallback to an earlier day, and tells rates
 * from percentages.
 */
#include "server/index_values.h"

#include <charconv>

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

namespace server {
namespace {

// Shortest decimal text with a decimal comma ("5,25", "0", "-1").
std::string decimalText(double v) {
    // The shortest form of a double fits well within 64 characters, so the result's error code is
    // not checked.
    char buf[64];
    std::string text(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

}  // namespace

std::optional<IndexValue> indexValueOn(Database& db, const std::string& index, platform::Date day) {
    auto st = db.prepare(
        "SELECT M.VRMOVINDICE, X.IDPERVALOR FROM MOVINDICE M"
        " LEFT JOIN INDICE X ON X.CDINDICE = M.CDINDICE"
        " WHERE M.CDINDICE = ? AND M.DTMOVINDICE = ?");
    st->bindText(1, index);
    st->bindText(2, toSqlDate(day));
    if (!st->step()) return std::nullopt;
    // Copied before the loop below steps past the row. An index whose flag is not "1" counts as a
    // rate.
    const IndexValue v{st->columnDouble(0), platform::trimmed(st->columnText(1)) == "1"};
    while (st->step()) {
    }
    // Written as a negation so that NaN is refused along with 0 and negative rates.
    if (!v.percentage && !(v.value > 0))
        throw ServiceError("O valor do índice " + index + " em " + platform::formatDate(day) + " está cadastrado como " +
                           decimalText(v.value) + "; o valor de um índice de cotação deve ser positivo.");
    return v;
}

}  // namespace server
