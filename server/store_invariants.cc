/*
 * Audits a whole store by query and sums what breaks its rules into one StoreInvariants.
 * checkStoreInvariants hands the same Database and result to six independent checks, and each
 * reports through note, which raises a counter and keeps a sample sentence while there is room.
 * Some checks let SQL count the offending rows; others walk the rows and compare in C++ where
 * cents, trimming or number ranges matter. The numbering check works in two stages: seriesUse
 * gathers what every branch and series has used, then checkNoteNumbers measures gaps, repeats and
 * counters on it.
 */
#include "server/store_invariants.h"

#include "db/fields/invoice_rules.h"
#include "platform/data/money.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/record_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace server {
namespace {

// The limit is shared by all checks, so the earlier ones may fill the list and leave later faults
// visible only in their counters.
constexpr std::size_t kExamples = 8;

// `counter` is a member of the same `out`. It grows even when the list of examples is full, so the
// totals stay exact while the report stays short.
void note(StoreInvariants& out, int& counter, int by, std::string example) {
    counter += by;
    if (out.examples.size() < kExamples) out.examples.push_back(std::move(example));
}

// Takes the first column of the first row, or 0 when the query gives no row, so it suits a plain
// SELECT COUNT(*).
int countOf(Database& db, const std::string& sql) {
    auto st = db.prepare(sql);
    return st->step() ? static_cast<int>(st->columnInt64(0)) : 0;
}

// Runs one anti-join per child table. A child with a NULL in its key counts as an orphan too,
// since no equality with NULL is true. The SQL is put together from the literals below only.
void checkOrphans(Database& db, StoreInvariants& out) {
    struct Child {
        const char *table, *parent, *join;
    };
    for (const Child& c :
         {Child{"ITEMINVOICE", "INVOICE", "P.CDFILIAL = C.CDFILIAL AND P.NRINVOICE = C.NRINVOICE"},
          Child{"DADOSADICINV", "INVOICE", "P.CDFILIAL = C.CDFILIAL AND P.NRINVOICE = C.NRINVOICE"},
          Child{"ITEMNOTAFISCAL", "NOTAFISCAL",
                "P.CDFILIAL = C.CDFILIAL AND P.CDSERIE = C.CDSERIE AND P.NRNOTAFISCAL = C.NRNOTAFISCAL"},
          Child{"MENSAGEMNF", "NOTAFISCAL",
                "P.CDFILIAL = C.CDFILIAL AND P.CDSERIE = C.CDSERIE AND P.NRNOTAFISCAL = C.NRNOTAFISCAL"}}) {
        const int n = countOf(db, std::string("SELECT COUNT(*) FROM ") + c.table +
                                      " C WHERE NOT EXISTS (SELECT 1 FROM " + c.parent + " P WHERE " + c.join + ")");
        // One example covers the whole table, while the counter rises by every orphan row in it.
        if (n > 0) note(out, out.orphanRows, n, std::to_string(n) + " linha(s) de " + c.table + " sem " + c.parent);
    }
}

// A SUM over doubles gathers binary error (0.1 + 0.2 is not exactly 0.3), so totals are compared
// at the cent and not with ==.
bool sameAmount(double stored, double summed) { return platform::sameAtCent(stored, summed); }

// An absent amount passes; a present one must come out of rounding unchanged, so 10.005 fails even
// though it would print as a plausible price.
bool atTheCent(const Statement& st, int column) {
    return st.columnIsNull(column) || platform::atCent(st.columnDouble(column)) == st.columnDouble(column);
}

// Column 6 is 0 while the invoice has neither a note number nor the 'S' mark, and 1 otherwise. The
// inner JOIN leaves out items without an invoice, which checkOrphans counts.
void checkItemValues(Database& db, StoreInvariants& out) {
    auto st = db.prepare(
        "SELECT T.CDFILIAL, T.NRINVOICE, T.NRSEQITINVOI, T.VRUNITEINVOI, T.VRITEM, I.VRPEACRINVOI,"
        " CASE WHEN TRIM(COALESCE(I.NRLANCTONF, '')) = '' AND COALESCE(I.IDGERNFINVOI, '') <> 'S' THEN 0 ELSE 1 END"
        " FROM ITEMINVOICE T JOIN INVOICE I ON I.CDFILIAL = T.CDFILIAL AND I.NRINVOICE = T.NRINVOICE");
    while (st->step()) {
        bool fine = atTheCent(*st, 3) && atTheCent(*st, 4);
        // Before the note, a unit value requires both the item value and the tax rate, and the
        // stored double must equal what valueWithTax gives, bit for bit in effect. After the note,
        // or with no unit value, only the cent rule applies.
        if (fine && st->columnInt64(6) == 0 && !st->columnIsNull(3))
            fine = !st->columnIsNull(4) && !st->columnIsNull(5) &&
                   st->columnDouble(4) == invoice::valueWithTax(st->columnDouble(3), st->columnDouble(5));
        if (fine) continue;
        note(out, out.itemValueMismatches, 1,
             "item " + std::string(st->columnText(2)) + " da Invoice " + std::string(st->columnText(0)) + "/" +
                 std::string(st->columnText(1)) + " fora do centavo ou do valor com imposto");
    }
}

// Compares the subtotal with the sum of unit values and the total with the sum of item values.
// COALESCE turns an absent total and an empty sum into 0, so an invoice without items passes when
// its totals are NULL or 0.
void checkTotals(Database& db, StoreInvariants& out) {
    auto st = db.prepare(
        "SELECT I.CDFILIAL, I.NRINVOICE, COALESCE(I.VRSUBTOTAL, 0), COALESCE(I.VRTOTAL, 0),"
        " (SELECT COALESCE(SUM(T.VRUNITEINVOI), 0) FROM ITEMINVOICE T"
        "   WHERE T.CDFILIAL = I.CDFILIAL AND T.NRINVOICE = I.NRINVOICE),"
        " (SELECT COALESCE(SUM(T.VRITEM), 0) FROM ITEMINVOICE T"
        "   WHERE T.CDFILIAL = I.CDFILIAL AND T.NRINVOICE = I.NRINVOICE)"
        " FROM INVOICE I");
    while (st->step()) {
        if (sameAmount(st->columnDouble(2), st->columnDouble(4)) && sameAmount(st->columnDouble(3), st->columnDouble(5)))
            continue;
        note(out, out.totalMismatches, 1,
             "totais da Invoice " + std::string(st->columnText(0)) + "/" + std::string(st->columnText(1)) +
                 " diferentes da soma dos itens");
    }
}

// The test on DTLIBERACAONF belongs in the ON clause: in a WHERE it would drop an invoice whose
// only notes have that date, instead of returning it with a NULL note, and a stale mark on it
// would go unseen.
void checkNoteMarks(Database& db, StoreInvariants& out) {
    auto st = db.prepare(
        "SELECT I.CDFILIAL, I.NRINVOICE, I.NRLANCTONF, I.IDGERNFINVOI, N.NRNOTAFISCAL FROM INVOICE I"
        " LEFT JOIN NOTAFISCAL N ON N.CDFILIALINV = I.CDFILIAL AND N.NRINVOICE = I.NRINVOICE"
        " AND N.DTLIBERACAONF IS NULL");
    while (st->step()) {
        const bool stored = !st->columnIsNull(4);
        const bool marked = platform::trimmed(st->columnText(3)) == "S";
        const std::string_view number = platform::trimmed(st->columnText(2));
        // With a note stored, the mark must be S and the numbers equal after trimming; without
        // one, the mark must not be S and the number must be blank. An invoice with no note and no
        // mark but the number 12 is therefore a fault.
        if (stored == marked && (stored ? number == platform::trimmed(st->columnText(4)) : number.empty())) continue;
        note(out, out.noteMarkMismatches, 1,
             "Invoice " + std::string(st->columnText(0)) + "/" + std::string(st->columnText(1)) +
                 (stored ? " com Nota Fiscal gravada e marca ou número diferentes"
                         : " marcada com Nota Fiscal que não está gravada"));
    }
    // The loop above starts from invoices and can't see a note whose invoice is gone, so those are
    // counted from the note's side, whether or not DTLIBERACAONF is set.
    const int lost = countOf(db,
                             "SELECT COUNT(*) FROM NOTAFISCAL N WHERE NOT EXISTS (SELECT 1 FROM INVOICE I"
                             " WHERE I.CDFILIAL = N.CDFILIALINV AND I.NRINVOICE = N.NRINVOICE)");
    if (lost > 0) note(out, out.noteMarkMismatches, lost, std::to_string(lost) + " Nota(s) Fiscal(is) sem Invoice");
}

// The numbers a series has used: its notes' and those of its voidings (each voiding's
// numbers are taken from the counter before it is sent, and stay taken even when the
// authority refuses it).
struct SeriesUse {
    std::vector<long long> notes;
    std::vector<long long> voidedNotes;  // notes whose number a voiding the authority did not refuse holds,
                                         // yet not marked voided: the number was used twice
    std::vector<std::pair<long long, long long>> ranges;
};

// Gives -1 for text that is blank, not all digits or over 18 digits; checkNoteNumbers then reports
// it as below 1. Eighteen digits always fit a long long, so stoll can't overflow. "000123" gives
// 123.
long long noteNumber(std::string_view stored) {
    const std::string_view text = platform::trimmed(stored);
    return rdm::isAllDigits(text) && !text.empty() && text.size() <= 18 ? std::stoll(std::string(text)) : -1;
}

// Merges the ranges in place and returns how many numbers they cover.
long long coveredNumbers(std::vector<std::pair<long long, long long>>& ranges) {
    // Sorted by start, each range needs comparing only with the last merged one.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<long long, long long>> merged;
    long long covered = 0;
    for (const auto& r : ranges) {
        // The + 1 also joins ranges that merely touch: {1,3}, {4,6}, {5,9} become {1,9}, which
        // covers 9 numbers.
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    for (const auto& r : merged) covered += r.second - r.first + 1;
    ranges = std::move(merged);
    return covered;
}

// `merged` must be sorted and disjoint, as coveredNumbers leaves it. The search finds the first
// range starting after n, so only the one before it can hold n. With {1,3} and {7,9}, 8 is found
// in the second, 5 fails against the end of the first, and 0 has no range before it.
bool inRanges(const std::vector<std::pair<long long, long long>>& merged, long long n) {
    auto after = std::upper_bound(merged.begin(), merged.end(), std::make_pair(n, std::numeric_limits<long long>::max()));
    return after != merged.begin() && std::prev(after)->second >= n;
}

// Reads the voidings before the notes, because each note is looked up in the accepted ranges,
// already merged by then. The faults that need those ranges are noted or collected here; the rest
// is left to checkNoteNumbers.
std::map<std::pair<std::string, std::string>, SeriesUse> seriesUse(Database& db, StoreInvariants& out) {
    std::map<std::pair<std::string, std::string>, SeriesUse> use;
    auto voidings = db.prepare("SELECT CDFILIAL, CDSERIE, NRINICIAL, NRFINAL, IDSITUACAOINUT FROM INUTILIZACAONF");
    std::map<std::pair<std::string, std::string>, std::vector<std::pair<long long, long long>>> accepted;
    while (voidings->step()) {
        const std::pair<std::string, std::string> series{std::string(voidings->columnText(0)),
                                                         std::string(voidings->columnText(1))};
        const std::pair<long long, long long> range{voidings->columnInt64(2), voidings->columnInt64(3)};
        // Every voiding goes into `ranges`, refused or not, as its numbers are taken; `accepted`
        // leaves out the refused ones, so a note on a refused number is no repeat.
        use[series].ranges.push_back(range);
        if (voidings->columnText(4) != "Rejeitada") accepted[series].push_back(range);
    }
    for (auto& [series, ranges] : accepted) {
        long long total = 0;
        for (const auto& r : ranges) total += r.second - r.first + 1;
        // Overlap shows as a merged cover smaller than the sum of the sizes: {10,12} and {12,14}
        // add up to 6 but cover 5. It counts one fault per series, however many numbers overlap.
        if (coveredNumbers(ranges) != total)
            note(out, out.noteNumberRepeats, 1,
                 "números inutilizados duas vezes na filial " + series.first + " série " + series.second);
    }
    auto notes = db.prepare("SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, IDSITUACAONFE FROM NOTAFISCAL");
    while (notes->step()) {
        const std::pair<std::string, std::string> series{std::string(notes->columnText(0)),
                                                         std::string(notes->columnText(1))};
        const long long n = noteNumber(notes->columnText(2));
        SeriesUse& u = use[series];
        u.notes.push_back(n);
        const auto voided = accepted.find(series);
        if (voided != accepted.end() && inRanges(voided->second, n) && notes->columnText(3) != "Inutilizada")
            u.voidedNotes.push_back(n);
    }
    return use;
}

void checkNoteNumbers(Database& db, StoreInvariants& out) {
    using Series = std::pair<std::string, std::string>;
    std::map<Series, SeriesUse> use = seriesUse(db, out);
    std::map<Series, long long> counters;
    auto last = db.prepare("SELECT CDFILIAL, CDSERIE, NRULTIMANF FROM NUMERONF");
    while (last->step())
        counters[{std::string(last->columnText(0)), std::string(last->columnText(1))}] = last->columnInt64(2);

    for (auto& [series, u] : use) {
        const std::string name = "filial " + series.first + " série " + series.second;
        std::vector<long long>& list = u.notes;
        std::sort(list.begin(), list.end());
        // The set is ordered, so its ends give the lowest and highest number, and its size against
        // the list's gives the surplus uses: 1, 2, 2, 2 makes two repeats.
        const std::set<long long> distinct(list.begin(), list.end());
        if (distinct.size() != list.size())
            note(out, out.noteNumberRepeats, static_cast<int>(list.size() - distinct.size()),
                 "números repetidos na " + name);
        if (!u.voidedNotes.empty())
            note(out, out.noteNumberRepeats, static_cast<int>(u.voidedNotes.size()),
                 "número inutilizado usado por Nota Fiscal na " + name);
        // A number below 1 or a reversed range would spoil the arithmetic that follows, so the
        // series gets one fault and its gaps and counter are not examined.
        if ((!distinct.empty() && *distinct.begin() < 1) ||
            std::any_of(u.ranges.begin(), u.ranges.end(),
                        [](const auto& r) { return r.first < 1 || r.second < r.first; })) {
            note(out, out.noteNumberGaps, 1, "número de Nota Fiscal inválido na " + name);
            continue;
        }
        // This call also sorts and merges u.ranges, which inRanges and the use of back() below
        // depend on. A note inside a range adds nothing more. Notes 1, 2, 4, 7 with range {4,5}
        // use 2 + 3 = 5 numbers; the highest is 7, so 2 are missing (3 and 6).
        long long used = coveredNumbers(u.ranges);
        for (long long n : distinct)
            if (!inRanges(u.ranges, n)) ++used;
        long long highest = distinct.empty() ? 0 : *distinct.rbegin();
        if (!u.ranges.empty()) highest = std::max(highest, u.ranges.back().second);
        // The cap keeps the count within an int when one stray huge number opens an enormous gap;
        // the message still gives the full figure.
        if (const long long missing = highest - used; missing > 0)
            note(out, out.noteNumberGaps, static_cast<int>(std::min<long long>(missing, 1 << 30)),
                 std::to_string(missing) + " número(s) faltando na " + name);
        // A used series without a counter row is a mismatch as well.
        const auto counter = counters.find(series);
        if (counter == counters.end() || counter->second != highest)
            note(out, out.noteCounterMismatches, 1, "contador da " + name + " diferente da última Nota Fiscal");
    }
    // The loop above visits used series only. A counter for an unused series must still be 0.
    for (const auto& [series, counter] : counters)
        if (!use.count(series) && counter != 0)
            note(out, out.noteCounterMismatches, 1,
                 "contador da filial " + series.first + " série " + series.second + " sem Nota Fiscal");
}

void checkWidths(Database& db, StoreInvariants& out) {
    for (const TableShape* t : {&invoiceTable(), &itemTable(), &messageTable()}) {
        for (const ColumnShape& c : t->columns) {
            // A width of 0 or less sets no limit. LENGTH counts characters of text, not bytes, so
            // accents take one place each, and a NULL is never over the width.
            if (c.type != platform::FieldType::Text || c.width <= 0) continue;
            const std::string column(c.name);
            const int n = countOf(db, "SELECT COUNT(*) FROM " + std::string(t->table) + " WHERE LENGTH(" + column +
                                          ") > " + std::to_string(c.width));
            if (n > 0)
                note(out, out.overwideTexts, n,
                     std::to_string(n) + " texto(s) de " + std::string(t->table) + "." + column + " acima de " +
                         std::to_string(c.width) + " caracteres");
        }
    }
}

}  // namespace

StoreInvariants checkStoreInvariants(Database& db) {
    StoreInvariants out;
    checkOrphans(db, out);
    checkTotals(db, out);
    checkItemValues(db, out);
    checkNoteMarks(db, out);
    checkNoteNumbers(db, out);
    checkWidths(db, out);
    return out;
}

}  // namespace server
