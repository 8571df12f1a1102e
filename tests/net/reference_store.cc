/*
 * Prepares the database file at a given path for a server to start on: it opens the file, brings
 * its schema up to date and inserts a handful of reference rows.
 */
#include "tests/net/reference_store.h"

#include "server/storage/database.h"
#include "server/storage/schema.h"

namespace nettest {

void makeReferenceStore(const std::string& sqlitePath) {
    auto db = server::openDatabase(sqlitePath);
    // Must come before the inserts, which need the tables it creates.
    server::migrateSchema(*db);
    for (const char* sql : {
             "INSERT INTO FILIAL (CDFILIAL, CDEMPRESA, NMFILIAL) VALUES ('0001', '01', 'Matriz')",
             "INSERT INTO CLIENTE (CDCLIENTE, NMFANTCLIE, IDTPIJURCLIE) VALUES ('C1', 'Acme Corp', 'E')",
             "INSERT INTO INDICE (CDINDICE, NMINDICE, IDPERVALOR, CDTPINDICE) VALUES ('0001', 'Dólar', '0', 'M')",
             "INSERT INTO TIPOBAIXAREC (CDTPBAIXAREC, NMTPBAIXAREC) VALUES ('01', 'Carta de crédito')",
             "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO) VALUES ('P1', 'Café em grãos')",
             "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO) VALUES ('P2', 'Açúcar')",
         })
        db->exec(sql);
}

}  // namespace nettest
