// The records one call stored in one table of one invoice, as one text
// (AUDITORIA.DSALTERACOES): their operation, key and the old and new value of each column.
//
// Per record a line '#' OP KEY '\n' (OP I, A or E), then per column a line
// NAME '|' TYPE '|' OLD '|' NEW '\n' (TYPE T text, N number, D date yyyy-MM-dd). KEY, OLD
// and NEW are '-' (none) or their byte length, ':' and their bytes, so that any text is
// safe, separators and line breaks included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct StoredAuditColumn {
    std::string name;
    char type = 'T';
    std::optional<std::string> before, after;
};

struct StoredAuditRecord {
    char op = 'A';
    std::string key;
    std::vector<StoredAuditColumn> columns;
};

void appendAuditRecord(std::string& out, char op, std::string_view key);
void appendAuditColumn(std::string& out, std::string_view name, char type, std::optional<std::string_view> before,
                       std::optional<std::string_view> after);

// Throws DatabaseError on a text that is not in this form (a damaged store).
std::vector<StoredAuditRecord> decodeAuditRecords(std::string_view text);

}  // namespace server
