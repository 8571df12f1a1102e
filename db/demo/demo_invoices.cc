/*
 * Generates the demo book in memory from the catalog and a date; the same inputs give the same
 * book. generateBook builds a daily value series per index, drafts the invoices, moves some due
 * dates to today, numbers the invoices per branch and then issues notes for part of the received
 * ones, converting amounts with the index value of the due day. The steps depend on that order.
 * The random streams have fixed seeds and their state is shared by the drafting functions, so
 * adding, dropping or moving one draw changes what follows it.
 */
#include "db/demo/demo_invoices.h"

#include "db/fields/invoice_rules.h"
#include "platform/data/money.h"
#include "platform/data/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>

namespace demo {
namespace {

using platform::Date;

constexpr int kInvoiceCount = 300;
constexpr int kInvoiceNumberWidth = 10;
constexpr const char* kProcessingBranch = "0001";

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves by a fixed step and the mixing below works on a copy. Unsigned overflow
        // wraps, which the algorithm relies on.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(0, 3) gives 0, 1, 2 or 3. `lo` must not exceed `hi`, or the
    // divisor may become zero.
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // The top 53 bits, as many as a double holds exactly, scaled into 0 up to but not including 1.
    // So chance(0) is never true and chance(1) always is.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        // The list must not be empty, since its size is the divisor. The result refers into `v`:
        // when a temporary list is passed, the value has to be copied within the same expression.
        return v[next() % v.size()];
    }

private:
    std::uint64_t state_;
};

std::string zeroFilled(long long number, std::size_t width) {
    std::string digits = std::to_string(number);
    // A number longer than `width` is left whole; the comparison keeps the unsigned subtraction
    // from wrapping. 42 at width 10 gives "0000000042".
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

double cents(double v) { return platform::atCent(v); }

int yearOf(Date d) {
    int y, m, day;
    platform::splitDate(d, y, m, day);
    return y;
}

// A random walk that keeps returning to `level`, with four decimals like a quoted rate.
std::vector<double> currencyRates(Random& random, std::size_t days, double level, double dailyMove) {
    std::vector<double> values;
    values.reserve(days);
    double rate = level;
    for (std::size_t i = 0; i < days; ++i) {
        // Each day closes 1 % of the gap to `level` and adds a random move of at most `dailyMove`
        // of the rate: at 5.20 and 0.006, about 0.031 either way. The unrounded rate carries over
        // to the next day; rounding touches just the stored value.
        rate += (level - rate) * 0.01 + (random.unit() - 0.5) * 2.0 * dailyMove * rate;
        values.push_back(std::round(rate * 10000.0) / 10000.0);
    }
    return values;
}

// A monthly percentage: the same value on every day of a month.
std::vector<double> monthlyPercentages(Random& random, Date first, std::size_t days) {
    std::vector<double> values;
    values.reserve(days);
    int lastMonth = -1;
    double month = 0;
    for (std::size_t i = 0; i < days; ++i) {
        int y, m, d;
        platform::splitDate(Date{first.days + static_cast<std::int32_t>(i)}, y, m, d);
        // Year and month as one running number, so December 2025 (24312) and January 2026 (24313)
        // differ. The initial -1 matches no month and forces a draw on the first day.
        if (y * 12 + m != lastMonth) {
            lastMonth = y * 12 + m;
            month = std::round((random.unit() * 1.7 - 0.5) * 100.0) / 100.0;  // -0.50 % to 1.20 %
        }
        values.push_back(month);
    }
    return values;
}

std::vector<IndexSeries> indexValues(const Catalog& catalog, Date today) {
    const Date first = firstIndexDay(today), last = lastIndexDay(today);
    // Both end days count, hence the 1.
    const std::size_t days = static_cast<std::size_t>(last.days) - static_cast<std::size_t>(first.days) + 1;
    // A generator of its own, apart from the one for invoices: changing the indexes leaves the
    // invoice draws as they were.
    Random random(0x1D1CE5u);
    std::vector<IndexSeries> out;
    for (const CurrencyIndex& index : catalog.indexes) {
        IndexSeries s{index.code, first, {}};
        // The series are drawn one after another from the same stream, so the catalog's index
        // order affects the values. Currency rates hover around 5.85 for the euro and 5.20
        // otherwise.
        if (index.kind == IndexKind::Percentage) s.values = monthlyPercentages(random, first, days);
        else s.values = currencyRates(random, days, index.abbreviation == "€" ? 5.85 : 5.20, 0.006);
        out.push_back(std::move(s));
    }
    return out;
}

bool inEurozone(const Client& c) {
    static const std::set<std::string> euro{"0230", "5738", "6076", "2453", "2755", "3867", "0876"};
    return c.type == PersonType::Foreign && euro.count(c.place.countryCode) > 0;
}

// Brazilian buyers pay in reais corrected by the percentage index; the euro area in
// euros; everyone else in US dollars.
const CurrencyIndex& indexFor(const Catalog& catalog, const Client& c) {
    const std::string code = c.type != PersonType::Foreign ? "0003" : inEurozone(c) ? "0002" : "0001";
    for (const CurrencyIndex& i : catalog.indexes)
        if (i.code == code) return i;
    // The three codes above must exist in the catalog; a missing one stops the generation instead
    // of yielding an invoice without an index.
    throw std::logic_error("índice de demonstração ausente: " + code);
}

std::string shipmentFor(Random& random, const std::string& branch) {
    static const std::map<std::string, std::vector<std::string>> places{
        {"0001", {"Porto de Santos – SP", "Aeroporto Internacional de Guarulhos – SP"}},
        {"0002", {"Porto de Santos – SP", "Terminal de Contêineres do Guarujá – SP"}},
        {"0003", {"Porto de Paranaguá – PR", "Porto de Rio Grande – RS"}},
        {"0004", {"Porto de Itajaí – SC", "Porto de Navegantes – SC"}},
    };
    // at() throws for a branch not listed above, so a branch added to the catalog needs its places
    // here too.
    return random.pick(places.at(branch));
}

double taxFor(Random& random, const Client& c) {
    // Domestic buyers get one of three rates with equal chance; three foreign buyers in four pay
    // no tax, the rest 2.5 or 5 %.
    if (c.type != PersonType::Foreign) return random.pick(std::vector<double>{7.0, 12.0, 18.0});
    return random.chance(0.75) ? 0.0 : random.pick(std::vector<double>{2.5, 5.0});
}

std::vector<InvoiceItem> itemsFor(Random& random, const Catalog& catalog, const CurrencyIndex& index, double tax) {
    const int count = random.between(1, 8);
    // The set keeps products distinct and hands them back in catalog order, so sequence numbers
    // follow the catalog and not the draws. The catalog needs at least eight products, the largest
    // count, or the loop might not end.
    std::set<std::size_t> chosen;
    while (static_cast<int>(chosen.size()) < count) chosen.insert(random.next() % catalog.products.size());
    const double scale = index.kind == IndexKind::Percentage ? 5.0 : 1.0;  // reais against dollars
    std::vector<InvoiceItem> items;
    for (std::size_t p : chosen) {
        InvoiceItem it;
        it.sequence = std::to_string(items.size() + 1);
        it.product = catalog.products[p].code;
        it.treeCode = catalog.products[p].treeCode;
        // Between 1,200 and 48,000 in a foreign currency, or 6,000 and 240,000 in reais. It is
        // rounded before the tax is applied, so the taxed value derives from the amount shown.
        it.unitValue = cents((1200.0 + random.unit() * 46800.0) * scale);
        it.valueWithTax = invoice::valueWithTax(it.unitValue, tax);
        items.push_back(std::move(it));
    }
    return items;
}

std::vector<InvoiceMessage> messagesFor(Random& random, const Catalog& catalog, const std::string& branch) {
    std::vector<std::string> pool{"001", "002", "003", "006", "007", "008", "009", "010", "011", "012"};
    // Branch 0003 gets "005" where the others get "004", which makes eleven codes in all. That is
    // well above the maximum of three messages, so the redraws below come to an end.
    pool.push_back(branch == "0003" ? "005" : "004");
    const int count = random.between(0, 3);
    std::vector<InvoiceMessage> out;
    while (static_cast<int>(out.size()) < count) {
        const std::string& code = random.pick(pool);
        // A code already taken is drawn again without using up a place.
        if (std::any_of(out.begin(), out.end(), [&](const InvoiceMessage& m) { return m.message == code; })) continue;
        std::string text;
        for (const NfMessage& m : catalog.messages)
            if (m.code == code) text = m.text;
        // This text is completed with a made-up number of seven digits: a draw of 1234 appends "
        // RE nº 26/0001234-001."
        if (code == "006") text += " RE nº 26/" + zeroFilled(random.between(1, 9999999), 7) + "-001.";
        out.push_back({std::to_string(out.size() + 1), code, text});
    }
    return out;
}

// An amount in the note's currency, converted as the server converts it when it makes a
// note: at the cent.
double convert(double amount, double value, IndexKind kind) {
    // The product is formed in long double and brought to cents once, at the end. 1000.00 becomes
    // 5200.00 at a rate of 5.20, and 1003.50 at 0.35 %.
    const long double a = amount, v = value;
    return platform::fromCents(platform::toCents(kind == IndexKind::Percentage ? a + a * v / 100.0L : a * v));
}

// Company and code must both match: the same series code registered for another company does not
// count.
bool seriesRegistered(const Catalog& catalog, const Branch& b) {
    return std::any_of(catalog.series.begin(), catalog.series.end(),
                       [&](const FiscalSeries& s) { return s.company == b.company && s.code == b.series; });
}

const Branch& branchFor(Random& random, const Catalog& catalog) {
    const double r = random.unit();
    // Cumulative bounds: 40 %, 28 %, 28 % and 4 % for the first four branches. With fewer branches
    // the last one takes the remainder; there must be at least one.
    const std::size_t i = r < 0.40 ? 0 : r < 0.68 ? 1 : r < 0.96 ? 2 : 3;
    return catalog.branches[std::min(i, catalog.branches.size() - 1)];
}

const Client& clientFor(Random& random, const Catalog& catalog) {
    // Three invoices of four go abroad.
    std::vector<const Client*> foreign, domestic;
    // Collects pointers into the catalog, not copies. Both groups must have a client, because
    // pick() cannot draw from an empty list.
    for (const Client& c : catalog.clients) (c.type == PersonType::Foreign ? foreign : domestic).push_back(&c);
    return *(random.chance(0.75) ? random.pick(foreign) : random.pick(domestic));
}

Invoice draftInvoice(Random& random, const Catalog& catalog, Date today) {
    Invoice inv;
    const Branch& branch = branchFor(random, catalog);
    const Client& client = clientFor(random, catalog);
    const CurrencyIndex& index = indexFor(catalog, client);
    inv.branch = branch.code;
    inv.company = branch.company;
    inv.client = client.code;
    inv.index = index.code;
    inv.indexType = index.typeCode;
    inv.settlement = random.pick(catalog.settlements).code;
    inv.shipment = shipmentFor(random, branch.code);
    // Issue days reach back 330 days and terms run from 30 to 150, so due dates fall between 300
    // days before today and 150 after. That lies inside the index series, as IndexSeries::on
    // requires; longer terms must respect this too.
    inv.issued = Date{today.days - random.between(0, 330)};
    inv.due = Date{inv.issued.days + random.pick(std::vector<int>{30, 45, 60, 90, 120, 150})};
    if (inv.due.days <= today.days) {
        if (random.chance(0.85)) {
            // Paid from 10 days early to 12 late, but not before the issue nor after today: due 3
            // days ago and drawn 12 late gives today. The other 15 % stay overdue.
            const int day = std::clamp(inv.due.days + random.between(-10, 12), inv.issued.days, today.days);
            inv.received = Date{day};
        }
    } else if (random.chance(0.10)) {
        // One invoice in ten that is not yet due has been paid ahead, on a day from its issue up
        // to today.
        inv.received = Date{random.between(inv.issued.days, today.days)};
    }
    inv.taxPercent = taxFor(random, client);
    inv.items = itemsFor(random, catalog, index, inv.taxPercent);
    inv.messages = messagesFor(random, catalog, branch.code);
    return inv;
}

// Numbers the invoices of each branch in the order they were issued.
void numberInvoices(std::vector<Invoice>& invoices) {
    // Reorders the book itself, by branch and then issue day; invoices of one branch and day keep
    // their draft order, so the numbers are repeatable.
    std::stable_sort(invoices.begin(), invoices.end(), [](const Invoice& a, const Invoice& b) {
        return a.branch != b.branch ? a.branch < b.branch : a.issued < b.issued;
    });
    std::map<std::string, long long> next;
    for (Invoice& inv : invoices) {
        // A new branch starts at zero in the map, so its first invoice is "0000000001".
        inv.number = zeroFilled(++next[inv.branch], kInvoiceNumberWidth);
    }
}

// Gives a fiscal note to some received invoices of branches whose series is registered,
// numbered per branch and series in the order of their issue.
std::vector<NoteCounter> issueNotes(Random& random, const Catalog& catalog, const std::vector<IndexSeries>& values,
                                    std::vector<Invoice>& invoices) {
    // Points into `invoices`, which must not be resized or sorted while these pointers are in use.
    std::vector<Invoice*> chosen;
    for (Invoice& inv : invoices) {
        const Branch* branch = nullptr;
        for (const Branch& b : catalog.branches)
            if (b.code == inv.branch) branch = &b;
        // The draw comes last in the condition, so it is made just for invoices that could have a
        // note; about 60 % of those get one.
        if (inv.received && branch && seriesRegistered(catalog, *branch) && random.chance(0.6)) {
            inv.note = FiscalNote{};
            inv.note->branch = inv.branch;
            inv.note->series = branch->series;
            chosen.push_back(&inv);
        }
    }
    // The note is issued on the day of receipt, so sorting by that day makes note numbers rise
    // with their dates. Ties keep the book's order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Invoice* a, const Invoice* b) { return a->received->days < b->received->days; });
    // Counts per branch and series while numbering, and ends up holding the last number of each
    // for the counters returned.
    std::map<std::pair<std::string, std::string>, long long> last;
    for (Invoice* inv : chosen) {
        FiscalNote& note = *inv->note;
        const CurrencyIndex* index = nullptr;
        for (const CurrencyIndex& i : catalog.indexes)
            if (i.code == inv->index) index = &i;
        const IndexSeries* series = nullptr;
        for (const IndexSeries& s : values)
            if (s.index == inv->index) series = &s;
        note.number = zeroFilled(++last[{note.branch, note.series}], kInvoiceNumberWidth);
        note.processingBranch = kProcessingBranch;
        note.issued = *inv->received;
        // The value of the due day, not of the day of receipt. `series` and `index` are found
        // because the invoice took its index from this same catalog, for which a series was built
        // per index.
        note.indexValue = series->on(inv->due);
        std::int64_t total = 0;
        for (const InvoiceItem& it : inv->items) {
            NoteItem n{it.sequence, it.product, it.treeCode, convert(it.unitValue, note.indexValue, index->kind),
                       convert(it.valueWithTax, note.indexValue, index->kind)};
            // The total adds up the converted lines instead of converting the invoice's total, so
            // it equals the sum of the items. To the nearest cent, two lines of 10.01 at 5.2345
            // give 52.40 each and 104.80 together, where 20.02 converted at once would give
            // 104.79.
            total += platform::toCents(n.value);
            note.items.push_back(std::move(n));
        }
        note.total = platform::fromCents(total);
    }
    std::vector<NoteCounter> counters;
    counters.reserve(last.size());
    for (const auto& [key, number] : last) counters.push_back({key.first, key.second, number});
    return counters;
}

}  // namespace

double IndexSeries::on(Date day) const {
    // The offset from the first day is the position in `values`: 5 January is position 4 in a
    // series that starts on 1 January. A day before the start or past the end throws.
    const long long i = static_cast<long long>(day.days) - first.days;
    if (i < 0 || i >= static_cast<long long>(values.size()))
        throw std::out_of_range("dia fora da série do índice " + index);
    return values[static_cast<std::size_t>(i)];
}

double Invoice::subtotal() const {
    // Added as whole cents, so binary fractions do not build up an error; no items gives zero.
    std::int64_t cents = 0;
    for (const InvoiceItem& it : items) cents += platform::toCents(it.unitValue);
    return platform::fromCents(cents);
}

double Invoice::total() const {
    std::int64_t cents = 0;
    // Sums the item values that already include tax instead of taxing the subtotal, so the total
    // agrees with the lines after their rounding.
    for (const InvoiceItem& it : items) cents += platform::toCents(it.valueWithTax);
    return platform::fromCents(cents);
}

// Whole calendar years, last year to next year, leave room on both sides of today for the due
// dates drafted above.
Date firstIndexDay(Date today) { return platform::makeDate(yearOf(today) - 1, 1, 1); }
Date lastIndexDay(Date today) { return platform::makeDate(yearOf(today) + 1, 12, 31); }

DemoBook generateBook(const Catalog& catalog, Date today) {
    DemoBook book;
    book.indexValues = indexValues(catalog, today);
    Random random(0x5EEDF00Du);
    for (int i = 0; i < kInvoiceCount; ++i) book.invoices.push_back(draftInvoice(random, catalog, today));
    // The invoice screen opens on the invoices due today: every twentieth one is.
    for (std::size_t i = 0; i < book.invoices.size(); i += 20) book.invoices[i].due = today;
    // Comes after the due dates were moved, which went by draft order, and before the notes, which
    // read the due day for their index value and break ties by the order set here.
    numberInvoices(book.invoices);
    book.noteCounters = issueNotes(random, catalog, book.indexValues, book.invoices);
    return book;
}

}  // namespace demo
