/*
 * Builds a platform::Date from the year, month and day of the system's local date.
 */
#include "invoice/today.h"

#include "platform/data/client_dataset.h"

#include <QDate>

namespace cot {

platform::Date today() {
    const QDate d = QDate::currentDate();
    return platform::makeDate(d.year(), d.month(), d.day());
}

}  // namespace cot
