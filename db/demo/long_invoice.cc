/*
 * Adds the invoice through two prepared statements: one copies the source header inside the
 * database, the other is reused for the items. The commit follows the last item.
 */
#include "db/demo/long_invoice.h"

namespace demo {

void addLongInvoice(server::Database& db, const std::string& branch, const std::string& source,
                    const std::string& number, int items, const std::vector<std::string>& products) {
    server::Transaction tx(db);
    // The new number is parameter 1 because it stands in the SELECT list, ahead of the WHERE
    // values. The flag IDGERNFINVOI is set to 'N' whatever the source holds.
    auto header = db.prepare(
        "INSERT INTO INVOICE (CDFILIAL, NRINVOICE, CDCLIENTE, CDEMPRESA, CDINDICE, CDTPBAIXAREC, DSLOCAEMBARQ, "
        "IDGERNFINVOI, DTINVOICE, DTVENINVOICE, VRPEACRINVOI) SELECT CDFILIAL, ?, CDCLIENTE, CDEMPRESA, CDINDICE, "
        "CDTPBAIXAREC, DSLOCAEMBARQ, 'N', DTINVOICE, DTVENINVOICE, VRPEACRINVOI FROM INVOICE "
        "WHERE CDFILIAL = ? AND NRINVOICE = ?");
    header->bindText(1, number);
    header->bindText(2, branch);
    header->bindText(3, source);
    header->step();
    auto item = db.prepare(
        "INSERT INTO ITEMINVOICE (CDFILIAL, NRINVOICE, NRSEQITINVOI, CDPRODUTO, VRUNITEINVOI, VRITEM) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= items; ++i) {
        item->reset();
        item->bindText(1, branch);
        item->bindText(2, number);
        item->bindText(3, std::to_string(i));
        // The list must not be empty, as the remainder needs a divisor. With 3 products, item 1
        // takes products[1] and item 3 takes products[0].
        item->bindText(4, products[static_cast<std::size_t>(i) % products.size()]);
        item->bindDouble(5, 1000 + i);
        item->bindDouble(6, 2000 + i);
        item->step();
    }
    tx.commit();
}

}  // namespace demo
