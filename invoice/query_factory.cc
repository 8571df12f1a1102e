/*
 * Builds a host query from a declaration, whose param and dataSource are not passed on.
 */
#include "invoice/query_factory.h"

namespace cot {

std::unique_ptr<host::TADOIBQuery> makeQuery(const QueryDef& def) {
    auto query = std::make_unique<host::TADOIBQuery>(def.name);
    query->setSQL(def.sql);
    query->setFields(def.fieldDefs());
    return query;
}

}  // namespace cot
