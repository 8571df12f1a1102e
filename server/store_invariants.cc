#include "server/store_invariants.h"

#include "db/fields/invoice_rules.h"
#include "platform/data/money.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/record_tables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace server {
namespace {

constexpr std::size_t kExamples = 8;

void note(StoreInvariants& out, int& counter, int by, std::string example) {
    counter += by;
    if (out.examples.size() < kExamples) out.examples.push_back(std::move(example));
}

int countOf(Database& db, const std::string& sql) {
    auto st = db.prepare(sql);
    return st->step() ? static_cast<int>(st->columnInt64(0)) : 0;
}

void checkOrphans(Database& db, StoreInvariants& out) {
    struct Child {
        const char *table, *parent, *join;
    };
    for (const Child& c : {Child{"ITEMINVOICE", "INVOICE", "P.CDFILIAL = C.CDFILIAL AND P.NRINVOICE = C.NRINVOICE"},
                           Child{"DADOSADICINV", "INVOICE", "P.CDFILIAL = C.CDFILIAL AND P.NRINVOICE = C.NRINVOICE"},
                           Child{"ITEMNOTAFISCAL", "NOTAFISCAL",
                                 "P.CDFILIAL = C.CDFILIAL AND P.CDSERIE = C.CDSERIE AND P.NRNOTAFISCAL = C.NRNOTAFISCAL"},
                           Child{"MENSAGEMNF", "NOTAFISCAL",
                                 "P.CDFILIAL = C.CDFILIAL AND P.CDSERIE = C.CDSERIE AND P.NRNOTAFISCAL = C.NRNOTAFISCAL"}}) {
        const int n = countOf(db, std::string("SELECT COUNT(*) FROM ") + c.table + " C WHERE NOT EXISTS (SELECT 1 FROM " +
                                      c.parent + " P WHERE " + c.join + ")");
        if (n > 0) note(out, out.orphanRows, n, std::to_string(n) + " linha(s) de " + c.table + " sem " + c.parent);
    }
}

bool sameAmount(double stored, double summed) { return platform::sameAtCent(stored, summed); }

bool atTheCent(const Statement& st, int column) {
    return st.columnIsNull(column) || platform::atCent(st.columnDouble(column)) == st.columnDouble(column);
}

void checkItemValues(Database& db, StoreInvariants& out) {
    auto st = db.prepare(
        "SELECT T.CDFILIAL, T.NRINVOICE, T.NRSEQITINVOI, T.VRUNITEINVOI, T.VRITEM, I.VRPEACRINVOI,"
        " CASE WHEN TRIM(COALESCE(I.NRLANCTONF, '')) = '' AND COALESCE(I.IDGERNFINVOI, '') <> 'S' THEN 0 ELSE 1 END"
        " FROM ITEMINVOICE T JOIN INVOICE I ON I.CDFILIAL = T.CDFILIAL AND I.NRINVOICE = T.NRINVOICE");
    while (st->step()) {
        bool fine = atTheCent(*st, 3) && atTheCent(*st, 4);
        if (fine && st->columnInt64(6) == 0 && !st->columnIsNull(3))
            fine = !st->columnIsNull(4) && !st->columnIsNull(5) &&
                   st->columnDouble(4) == invoice::valueWithTax(st->columnDouble(3), st->columnDouble(5));
        if (fine) continue;
        note(out, out.itemValueMismatches, 1,
             "item " + std::string(st->columnText(2)) + " da Invoice " + std::string(st->columnText(0)) + "/" +
                 std::string(st->columnText(1)) + " fora do centavo ou do valor com imposto");
    }
}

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

void checkNoteMarks(Database& db, StoreInvariants& out) {
    auto st = db.prepare(
        "SELECT I.CDFILIAL, I.NRINVOICE, I.NRLANCTONF, I.IDGERNFINVOI, N.NRNOTAFISCAL FROM INVOICE I"
        " LEFT JOIN NOTAFISCAL N ON N.CDFILIALINV = I.CDFILIAL AND N.NRINVOICE = I.NRINVOICE");
    while (st->step()) {
        const bool stored = !st->columnIsNull(4);
        const bool marked = platform::trimmed(st->columnText(3)) == "S";
        const std::string_view number = platform::trimmed(st->columnText(2));
        if (stored == marked && (stored ? number == platform::trimmed(st->columnText(4)) : number.empty())) continue;
        note(out, out.noteMarkMismatches, 1,
             "Invoice " + std::string(st->columnText(0)) + "/" + std::string(st->columnText(1)) +
                 (stored ? " com Nota Fiscal gravada e marca ou número diferentes"
                         : " marcada com Nota Fiscal que não está gravada"));
    }
    const int lost = countOf(db,
                             "SELECT COUNT(*) FROM NOTAFISCAL N WHERE NOT EXISTS (SELECT 1 FROM INVOICE I"
                             " WHERE I.CDFILIAL = N.CDFILIALINV AND I.NRINVOICE = N.NRINVOICE)");
    if (lost > 0) note(out, out.noteMarkMismatches, lost, std::to_string(lost) + " Nota(s) Fiscal(is) sem Invoice");
}

void checkNoteNumbers(Database& db, StoreInvariants& out) {
    using Series = std::pair<std::string, std::string>;
    std::map<Series, std::vector<long long>> numbers;
    auto notes = db.prepare("SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL FROM NOTAFISCAL");
    while (notes->step()) {
        const std::string_view text = platform::trimmed(notes->columnText(2));
        auto& list = numbers[{std::string(notes->columnText(0)), std::string(notes->columnText(1))}];
        list.push_back(rdm::isAllDigits(text) && text.size() <= 18 ? std::stoll(std::string(text)) : -1);
    }
    std::map<Series, long long> counters;
    auto last = db.prepare("SELECT CDFILIAL, CDSERIE, NRULTIMANF FROM NUMERONF");
    while (last->step()) counters[{std::string(last->columnText(0)), std::string(last->columnText(1))}] = last->columnInt64(2);

    for (auto& [series, list] : numbers) {
        const std::string name = "filial " + series.first + " série " + series.second;
        std::sort(list.begin(), list.end());
        const std::set<long long> distinct(list.begin(), list.end());
        if (distinct.size() != list.size())
            note(out, out.noteNumberRepeats, static_cast<int>(list.size() - distinct.size()), "números repetidos na " + name);
        if (*distinct.begin() < 1) {
            note(out, out.noteNumberGaps, 1, "número de Nota Fiscal inválido na " + name);
            continue;
        }
        const long long highest = *distinct.rbegin();
        if (const long long missing = highest - static_cast<long long>(distinct.size()); missing > 0)
            note(out, out.noteNumberGaps, static_cast<int>(std::min<long long>(missing, 1 << 30)),
                 std::to_string(missing) + " número(s) faltando na " + name);
        const auto counter = counters.find(series);
        if (counter == counters.end() || counter->second != highest)
            note(out, out.noteCounterMismatches, 1, "contador da " + name + " diferente da última Nota Fiscal");
    }
    for (const auto& [series, counter] : counters)
        if (!numbers.count(series) && counter != 0)
            note(out, out.noteCounterMismatches, 1,
                 "contador da filial " + series.first + " série " + series.second + " sem Nota Fiscal");
}

void checkWidths(Database& db, StoreInvariants& out) {
    for (const TableShape* t : {&invoiceTable(), &itemTable(), &messageTable()}) {
        for (const ColumnShape& c : t->columns) {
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
