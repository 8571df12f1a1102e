/*
 * Writes and reads the text form of audit records. The two append functions add lines to a string,
 * and decodeAuditRecords walks such a text with a Reader, attaching each column to the record line
 * before it. Values carry their length, so the Reader never searches inside them for a separator.
 * Departures from the form that the Reader meets end in damaged().
 */
#include "server/audit_changes.h"

#include "server/storage/database.h"

#include <charconv>

namespace server {
namespace {

// No value gives "-", an empty one "0:", "abc" gives "3:abc" and a lone dash "1:-", so none and
// empty stay apart.
void appendValue(std::string& out, const std::optional<std::string_view>& v) {
    if (!v) {
        out += '-';
        return;
    }
    char length[24];
    const auto end = std::to_chars(length, length + sizeof length, v->size()).ptr;
    out.append(length, end);
    out += ':';
    out += *v;
}

[[noreturn]] void damaged() {
    throw DatabaseError(DbErrorKind::Other, "registro de auditoria ilegível (DSALTERACOES)");
}

// A cursor over the text, which it only views: the text must outlive it. `at_` never passes the
// end.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}
    bool done() const { return at_ >= s_.size(); }
    char peek() const { return done() ? '\0' : s_[at_]; }
    char next() {
        if (done()) damaged();
        return s_[at_++];
    }

    // Returns the part before `stop` and moves past `stop` itself.
    std::string_view until(char stop) {
        const std::size_t end = s_.find(stop, at_);
        if (end == std::string_view::npos) damaged();
        const std::string_view part = s_.substr(at_, end - at_);
        at_ = end + 1;
        return part;
    }
    void expect(char c) {
        if (next() != c) damaged();
    }
    std::optional<std::string> value() {
        if (peek() == '-') {
            ++at_;
            return std::nullopt;
        }
        const std::string_view digits = until(':');
        std::size_t n = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The number must fill the whole part, so "12x:" is refused. Comparing with what is left,
        // rather than adding n to the position, cannot overflow on a huge length.
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n > s_.size() - at_)
            damaged();
        std::string v(s_.substr(at_, n));
        at_ += n;
        return v;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace

void appendAuditRecord(std::string& out, char op, std::string_view key) {
    out += '#';
    out += op;
    appendValue(out, key);
    out += '\n';
}

// The name is written without a length, so it must not hold '|' or start with '#'. A change from
// 10 to 12 ends in "|N|2:10|2:12".
void appendAuditColumn(std::string& out, std::string_view name, char type, std::optional<std::string_view> before,
                       std::optional<std::string_view> after) {
    out += name;
    out += '|';
    out += type;
    out += '|';
    appendValue(out, before);
    out += '|';
    appendValue(out, after);
    out += '\n';
}

std::vector<StoredAuditRecord> decodeAuditRecords(std::string_view text) {
    std::vector<StoredAuditRecord> out;
    Reader r(text);
    while (!r.done()) {
        if (r.peek() == '#') {
            r.next();
            StoredAuditRecord record;
            record.op = r.next();
            record.key = r.value().value_or(std::string());
            r.expect('\n');
            out.push_back(std::move(record));
            continue;
        }
        if (out.empty()) damaged();  // a column before any record
        StoredAuditColumn c;
        c.name = std::string(r.until('|'));
        const std::string_view type = r.until('|');
        if (c.name.empty() || type.size() != 1) damaged();
        c.type = type[0];
        c.before = r.value();
        r.expect('|');
        c.after = r.value();
        r.expect('\n');
        out.back().columns.push_back(std::move(c));
    }
    return out;
}

}  // namespace server
