#include "server/storage/schema.h"

#include "server/storage/database.h"

#include <string>

namespace server {
namespace {

constexpr std::string_view kVersion1 = R"SQL(
CREATE TABLE SCHEMA_VERSION (
  VERSION INTEGER NOT NULL
);
CREATE TABLE EMPRESA (
  CDEMPRESA TEXT NOT NULL PRIMARY KEY,
  NMEMPRESA TEXT,
  DSENDEEMPR TEXT,
  CDPAISEMPR TEXT,
  SGESTADOEMPR TEXT,
  CDMUNICIPIOEMPR TEXT,
  NRCEPEMPR TEXT,
  NRINSJUREMPR TEXT,
  NMMUNICIPIOEMPR TEXT,
  NMESTADOEMPR TEXT,
  NMPAISEMPR TEXT
);
CREATE TABLE SERIENF (
  CDEMPRESA TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  DSSERIE TEXT,
  PRIMARY KEY (CDEMPRESA, CDSERIE)
);
CREATE TABLE FILIAL (
  CDFILIAL TEXT NOT NULL PRIMARY KEY,
  CDEMPRESA TEXT,
  NMFILIAL TEXT,
  CDSERIE TEXT
);
CREATE TABLE CLIENTE (
  CDCLIENTE TEXT NOT NULL PRIMARY KEY,
  NRINSJURCLIE TEXT,
  NMFANTCLIE TEXT,
  IDTPIJURCLIE TEXT,
  NMRAZSOCCLIE TEXT,
  DSENDECLIE TEXT,
  DSCOMPENDCLI TEXT,
  NMBAIRCLIE TEXT,
  NRCEPCLIE TEXT,
  CDPAISCLIE TEXT,
  SGESTADOCLIE TEXT,
  CDMUNICIPIOCLIE TEXT,
  NMMUNICIPIOCLIE TEXT,
  NMESTADOCLIE TEXT,
  NMPAISCLIE TEXT
);
CREATE INDEX CLIENTE_INSCRICAO ON CLIENTE (NRINSJURCLIE);
CREATE TABLE INDICE (
  CDINDICE TEXT NOT NULL PRIMARY KEY,
  NMINDICE TEXT,
  IDPERVALOR TEXT,
  CDTPINDICE TEXT,
  SGINDICE TEXT
);
CREATE TABLE MOVINDICE (
  CDINDICE TEXT NOT NULL,
  DTMOVINDICE TEXT NOT NULL,
  VRMOVINDICE DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (CDINDICE, DTMOVINDICE)
);
CREATE TABLE TIPOBAIXAREC (
  CDTPBAIXAREC TEXT NOT NULL PRIMARY KEY,
  NMTPBAIXAREC TEXT
);
CREATE TABLE PRODUTO (
  CDPRODUTO TEXT NOT NULL PRIMARY KEY,
  CDARVPROD TEXT,
  NMPRODUTO TEXT
);
CREATE TABLE MENSAGEM (
  CDMENSAGEM TEXT NOT NULL PRIMARY KEY,
  DSMENSAGEM TEXT
);
CREATE TABLE INVOICE (
  CDFILIAL TEXT NOT NULL,
  NRINVOICE TEXT NOT NULL,
  CDCLIENTE TEXT,
  CDEMPRESA TEXT,
  CDINDICE TEXT,
  DSLOCAEMBARQ TEXT,
  CDTPBAIXAREC TEXT,
  CDTPINDICE TEXT,
  CDFILIALNF TEXT,
  IDGERNFINVOI TEXT,
  NRLANCTONF TEXT,
  DTRECINVOICE TEXT,
  DTVENINVOICE TEXT,
  DTINVOICE TEXT,
  VRPEACRINVOI DOUBLE PRECISION,
  VRSUBTOTAL DOUBLE PRECISION,
  VRTOTAL DOUBLE PRECISION,
  PRIMARY KEY (CDFILIAL, NRINVOICE)
);
CREATE INDEX INVOICE_VENCIMENTO ON INVOICE (DTVENINVOICE);
CREATE TABLE ITEMINVOICE (
  CDFILIAL TEXT NOT NULL,
  NRINVOICE TEXT NOT NULL,
  NRSEQITINVOI TEXT NOT NULL,
  CDARVPROD TEXT,
  CDPRODUTO TEXT,
  VRUNITEINVOI DOUBLE PRECISION,
  VRITEM DOUBLE PRECISION,
  PRIMARY KEY (CDFILIAL, NRINVOICE, NRSEQITINVOI)
);
CREATE TABLE DADOSADICINV (
  CDFILIAL TEXT NOT NULL,
  NRINVOICE TEXT NOT NULL,
  NRDADOADIINV TEXT NOT NULL,
  CDMENSAGEM TEXT,
  DSDADOADIINV TEXT,
  PRIMARY KEY (CDFILIAL, NRINVOICE, NRDADOADIINV)
);
CREATE TABLE NUMERONF (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRULTIMANF BIGINT NOT NULL,
  PRIMARY KEY (CDFILIAL, CDSERIE)
);
CREATE TABLE NOTAFISCAL (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRNOTAFISCAL TEXT NOT NULL,
  CDFILIALINV TEXT NOT NULL,
  NRINVOICE TEXT NOT NULL,
  CDCLIENTE TEXT,
  CDINDICE TEXT,
  VRINDICE DOUBLE PRECISION,
  CDFILIALPROC TEXT,
  DTEMISSAONF TEXT,
  VRTOTALNF DOUBLE PRECISION,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRNOTAFISCAL),
  UNIQUE (CDFILIALINV, NRINVOICE)
);
CREATE TABLE ITEMNOTAFISCAL (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRNOTAFISCAL TEXT NOT NULL,
  NRSEQITEMNF TEXT NOT NULL,
  CDPRODUTO TEXT,
  CDARVPROD TEXT,
  VRUNITARIO DOUBLE PRECISION,
  VRITEM DOUBLE PRECISION,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQITEMNF)
);
CREATE TABLE MENSAGEMNF (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRNOTAFISCAL TEXT NOT NULL,
  NRSEQMENSNF TEXT NOT NULL,
  CDMENSAGEM TEXT,
  DSMENSAGEM TEXT,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQMENSNF)
);
INSERT INTO SCHEMA_VERSION (VERSION) VALUES (0)
)SQL";

// The audit trail: what each call stored, one AUDITORIA row per table and invoice it wrote
// (who, when, which method) holding every record it inserted, changed or deleted there with
// the old and new value of each column in DSALTERACOES (server/audit_changes.h); a call that
// stores 100,000 items writes one row, not 100,000. Rows of one call share NRTRANSACAO; no
// method changes or deletes them. NRTRANSACAO comes from a sequence on PostgreSQL (writers
// never queue on it) and from the highest one stored on SQLite (under its write lock).
constexpr std::string_view kVersion2 = R"SQL(
CREATE TABLE AUDITORIA (
  NRTRANSACAO BIGINT NOT NULL,
  NRSEQAUDIT INTEGER NOT NULL,
  DTHRAUDITORIA TEXT NOT NULL,
  NMUSUARIO TEXT,
  NMESTACAO TEXT,
  DSCERTIFICADO TEXT,
  NMMETODO TEXT NOT NULL,
  NMTABELA TEXT NOT NULL,
  CDFILIAL TEXT,
  NRINVOICE TEXT,
  DSALTERACOES TEXT NOT NULL,
  PRIMARY KEY (NRTRANSACAO, NRSEQAUDIT)
);
CREATE INDEX AUDITORIA_INVOICE ON AUDITORIA (CDFILIAL, NRINVOICE)
)SQL";
constexpr std::string_view kVersion2Postgres = "CREATE SEQUENCE AUDITORIA_TRANSACAO";

// What an NF-e needs beyond the first schema: the issuer's state inscription, tax regime,
// street number, district and municipality code (IBGE); the client's street number and
// municipality code; each product's NCM, commercial unit and export CFOP; the note's XML
// and its access key.
constexpr std::string_view kVersion3 = R"SQL(
ALTER TABLE EMPRESA ADD COLUMN NRINSESTEMPR TEXT;
ALTER TABLE EMPRESA ADD COLUMN CDREGTRIBEMPR TEXT;
ALTER TABLE EMPRESA ADD COLUMN NRENDEEMPR TEXT;
ALTER TABLE EMPRESA ADD COLUMN NMBAIREMPR TEXT;
ALTER TABLE EMPRESA ADD COLUMN CDMUNIBGEEMPR TEXT;
ALTER TABLE CLIENTE ADD COLUMN NRENDECLIE TEXT;
ALTER TABLE CLIENTE ADD COLUMN CDMUNIBGECLIE TEXT;
ALTER TABLE PRODUTO ADD COLUMN CDNCMPROD TEXT;
ALTER TABLE PRODUTO ADD COLUMN SGUNIDPROD TEXT;
ALTER TABLE PRODUTO ADD COLUMN CDCFOPPROD TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN NRCHAVENFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN DSXMLNFE TEXT
)SQL";

// Who may call: the users of every server on the store, with their Argon2id password hash
// (libsodium's encoded form, parameters included), roles as a comma-separated list, whether
// they may log in, whether their next login must change the password, the failed logins
// since the last good one and when the password was set; and the sessions, by the SHA-256
// of their token (the token itself is never stored), with their absolute expiry and last
// use (Unix seconds). A session revoked by logout stays, marked.
constexpr std::string_view kVersion4 = R"SQL(
CREATE TABLE USUARIO (
  NMUSUARIO TEXT NOT NULL PRIMARY KEY,
  DSSENHAHASH TEXT NOT NULL,
  DSPAPEIS TEXT NOT NULL,
  IDATIVO TEXT NOT NULL,
  IDTROCASENHA TEXT NOT NULL,
  NRFALHAS INTEGER NOT NULL,
  DTHRSENHA BIGINT NOT NULL
);
CREATE TABLE SESSAO (
  DSHASHTOKEN TEXT NOT NULL PRIMARY KEY,
  NMUSUARIO TEXT NOT NULL,
  DSESTACAO TEXT,
  DTHRINICIO BIGINT NOT NULL,
  DTHREXPIRA BIGINT NOT NULL,
  DTHRULTUSO BIGINT NOT NULL,
  IDREVOGADA TEXT NOT NULL
);
CREATE INDEX SESSAO_USUARIO ON SESSAO (NMUSUARIO)
)SQL";

// The note's life with the tax authority. NOTAFISCAL.IDSITUACAONFE its state ("Pendente",
// "Em processamento", "Autorizada", "Rejeitada", "Denegada", "Cancelada", "Inutilizada";
// NULL for a note made without XML), NRRECIBONFE the receipt of a lot in processing,
// NRPROTOCOLONFE/DTPROTOCOLONFE the authorization's protocol and time, CDMOTIVONFE/DSMOTIVONFE
// the authority's last code and reason, IDINCERTONFE "S" while a send of unknown outcome
// waits for a consultation (set before every send, so a server killed mid-call leaves it),
// NMSERVIDORNFE/NRPRAZONFE the server that holds the note and until when (Unix seconds): a
// server that dies loses it when the time passes. CHAMADANFE: every call to the authority
// made for a note (when, service, which server, outcome "R" answered, "N" not sent, "I"
// unknown, code, reason, receipt, protocol). Notes that already have XML start pending.
constexpr std::string_view kVersion5 = R"SQL(
ALTER TABLE NOTAFISCAL ADD COLUMN IDSITUACAONFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN NRRECIBONFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN NRPROTOCOLONFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN DTPROTOCOLONFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN CDMOTIVONFE INTEGER;
ALTER TABLE NOTAFISCAL ADD COLUMN DSMOTIVONFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN IDINCERTONFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN NMSERVIDORNFE TEXT;
ALTER TABLE NOTAFISCAL ADD COLUMN NRPRAZONFE BIGINT;
UPDATE NOTAFISCAL SET IDSITUACAONFE = 'Pendente' WHERE DSXMLNFE IS NOT NULL AND DSXMLNFE <> '';
CREATE INDEX NOTAFISCAL_SITUACAO ON NOTAFISCAL (IDSITUACAONFE);
CREATE TABLE CHAMADANFE (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRNOTAFISCAL TEXT NOT NULL,
  NRSEQCHAMADA INTEGER NOT NULL,
  DTHRCHAMADA TEXT NOT NULL,
  NMSERVICO TEXT NOT NULL,
  NMSERVIDOR TEXT,
  IDRESULTADO TEXT NOT NULL,
  CDSTATUS INTEGER,
  DSMOTIVO TEXT,
  NRRECIBO TEXT,
  NRPROTOCOLO TEXT,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQCHAMADA)
)
)SQL";

// A Brazilian company receives the note of a sale with the specific purpose of export,
// which names its state inscription.
constexpr std::string_view kVersion6 = "ALTER TABLE CLIENTE ADD COLUMN NRINSESTCLIE TEXT";

// Events and voidings. A note whose invoice was released (cancelled, or its number voided)
// keeps its row and its invoice's key, with NOTAFISCAL.DTLIBERACAONF the UTC time of the
// release; only the invoice's current note (DTLIBERACAONF NULL) is unique per invoice, so
// the invoice can get a new note. The table is made again because the first schema declared
// that uniqueness on the whole table. EVENTONFE: every event of a note (TPEVENTO "110111"
// cancellation, "110110" correction letter; NRSEQEVENTO its sequence per type), its text,
// IDSITUACAOEVENTO "Enviado" while its outcome is unknown, "Registrado" once the authority
// registered it (NRPROTOCOLO, DTREGEVENTO, DSXMLPROC the procEventoNFe); DSXMLEVENTO the
// signed evento, sent again as it is to settle an unknown outcome. INUTILIZACAONF: every
// voiding of a range of a branch's series, "Enviada" while unknown, "Inutilizada" (the
// procInutNFe in DSXMLPROC) or "Rejeitada"; its numbers are taken from the series' counter
// before it is sent and never used for a note.
constexpr std::string_view kVersion7 = R"SQL(
CREATE TABLE NOTAFISCAL_V7 (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRNOTAFISCAL TEXT NOT NULL,
  CDFILIALINV TEXT NOT NULL,
  NRINVOICE TEXT NOT NULL,
  CDCLIENTE TEXT,
  CDINDICE TEXT,
  VRINDICE DOUBLE PRECISION,
  CDFILIALPROC TEXT,
  DTEMISSAONF TEXT,
  VRTOTALNF DOUBLE PRECISION,
  NRCHAVENFE TEXT,
  DSXMLNFE TEXT,
  IDSITUACAONFE TEXT,
  NRRECIBONFE TEXT,
  NRPROTOCOLONFE TEXT,
  DTPROTOCOLONFE TEXT,
  CDMOTIVONFE INTEGER,
  DSMOTIVONFE TEXT,
  IDINCERTONFE TEXT,
  NMSERVIDORNFE TEXT,
  NRPRAZONFE BIGINT,
  DTLIBERACAONF TEXT,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRNOTAFISCAL)
);
INSERT INTO NOTAFISCAL_V7 (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, CDCLIENTE, CDINDICE, VRINDICE,
  CDFILIALPROC, DTEMISSAONF, VRTOTALNF, NRCHAVENFE, DSXMLNFE, IDSITUACAONFE, NRRECIBONFE, NRPROTOCOLONFE,
  DTPROTOCOLONFE, CDMOTIVONFE, DSMOTIVONFE, IDINCERTONFE, NMSERVIDORNFE, NRPRAZONFE)
SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE, CDCLIENTE, CDINDICE, VRINDICE,
  CDFILIALPROC, DTEMISSAONF, VRTOTALNF, NRCHAVENFE, DSXMLNFE, IDSITUACAONFE, NRRECIBONFE, NRPROTOCOLONFE,
  DTPROTOCOLONFE, CDMOTIVONFE, DSMOTIVONFE, IDINCERTONFE, NMSERVIDORNFE, NRPRAZONFE FROM NOTAFISCAL;
DROP TABLE NOTAFISCAL;
ALTER TABLE NOTAFISCAL_V7 RENAME TO NOTAFISCAL;
CREATE INDEX NOTAFISCAL_SITUACAO ON NOTAFISCAL (IDSITUACAONFE);
CREATE UNIQUE INDEX NOTAFISCAL_INVOICE ON NOTAFISCAL (CDFILIALINV, NRINVOICE) WHERE DTLIBERACAONF IS NULL;
CREATE TABLE EVENTONFE (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRNOTAFISCAL TEXT NOT NULL,
  TPEVENTO TEXT NOT NULL,
  NRSEQEVENTO INTEGER NOT NULL,
  DTHREVENTO TEXT NOT NULL,
  DSTEXTOEVENTO TEXT,
  IDSITUACAOEVENTO TEXT NOT NULL,
  CDSTATUS INTEGER,
  DSMOTIVO TEXT,
  NRPROTOCOLO TEXT,
  DTREGEVENTO TEXT,
  DSXMLEVENTO TEXT NOT NULL,
  DSXMLPROC TEXT,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRNOTAFISCAL, TPEVENTO, NRSEQEVENTO)
);
CREATE TABLE INUTILIZACAONF (
  CDFILIAL TEXT NOT NULL,
  CDSERIE TEXT NOT NULL,
  NRINICIAL BIGINT NOT NULL,
  NRFINAL BIGINT NOT NULL,
  DTHRPEDIDO TEXT NOT NULL,
  DSJUSTIFICATIVA TEXT NOT NULL,
  IDSITUACAOINUT TEXT NOT NULL,
  CDSTATUS INTEGER,
  DSMOTIVO TEXT,
  NRPROTOCOLO TEXT,
  DTRECEBIMENTO TEXT,
  DSXMLINUT TEXT NOT NULL,
  DSXMLPROC TEXT,
  PRIMARY KEY (CDFILIAL, CDSERIE, NRINICIAL, NRFINAL)
)
)SQL";

// Every note of an invoice by the invoice's key, released ones too: the list reads the
// state of each invoice's newest note (GetInvoice), which the unique index of the current
// note alone cannot find.
constexpr std::string_view kVersion8 = R"SQL(
CREATE INDEX NOTAFISCAL_NOTAS_INVOICE ON NOTAFISCAL (CDFILIALINV, NRINVOICE)
)SQL";

// The NF-e contingency as an operator last switched it (one row, kept across restarts), and
// the server settings' contingency last applied at a start: a start applies the settings
// only when they changed since, so a switch by command outlives restarts.
constexpr std::string_view kVersion9 = R"SQL(
CREATE TABLE CONTINGENCIANF (
  IDCONTINGENCIANF INTEGER NOT NULL PRIMARY KEY,
  IDLIGADA TEXT NOT NULL,
  DSJUSTIFICATIVA TEXT,
  DTINICIO TEXT,
  DTALTERACAO TEXT NOT NULL,
  NMUSUARIO TEXT,
  DSCONFIGURACAO TEXT
)
)SQL";

bool tableExists(Database& db, std::string_view table) {
    // Both engines answer through their catalogue; the name is bound, not spliced.
    auto st = db.engine() == "sqlite"
                  ? db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)")
                  : db.prepare(
                        "SELECT 1 FROM information_schema.tables WHERE lower(table_name) = lower(?) "
                        "AND table_schema = current_schema()");
    st->bindText(1, table);
    return st->step();
}

}  // namespace

const std::vector<Migration>& schemaMigrations() {
    static const std::vector<Migration> migrations{{1, kVersion1}, {2, kVersion2, kVersion2Postgres},
                                                   {3, kVersion3}, {4, kVersion4},
                                                   {5, kVersion5}, {6, kVersion6},
                                                   {7, kVersion7}, {8, kVersion8},
                                                   {9, kVersion9}};
    return migrations;
}

int currentSchemaVersion() { return schemaMigrations().back().version; }

int storedSchemaVersion(Database& db) {
    if (!tableExists(db, "SCHEMA_VERSION")) return 0;
    auto st = db.prepare("SELECT VERSION FROM SCHEMA_VERSION");
    return st->step() ? static_cast<int>(st->columnInt64(0)) : 0;
}

void migrateSchema(Database& db) {
    const int stored = storedSchemaVersion(db);
    if (stored > currentSchemaVersion())
        throw DatabaseError(DbErrorKind::Other, "a base de dados tem o esquema versão " + std::to_string(stored) +
                                                    ", mais novo que o deste servidor (" +
                                                    std::to_string(currentSchemaVersion()) + ")");
    for (const Migration& m : schemaMigrations()) {
        if (m.version <= stored) continue;
        Transaction tx(db);
        // PostgreSQL: servers starting together on a new store queue here (SQLite's
        // BEGIN IMMEDIATE already holds the write lock); the lock ends with the transaction.
        if (db.engine() == "postgresql") db.exec("SELECT pg_advisory_xact_lock(6000601)");
        // A concurrent server may have applied it meanwhile; the write lock makes this exact.
        if (storedSchemaVersion(db) >= m.version) continue;
        db.exec(m.sql);
        if (db.engine() == "postgresql" && !m.postgresSql.empty()) db.exec(m.postgresSql);
        auto st = db.prepare("UPDATE SCHEMA_VERSION SET VERSION = ?");
        st->bindInt64(1, m.version);
        st->step();
        tx.commit();
    }
}

}  // namespace server
