// The server's schema as versioned migrations of portable SQL (SQLite 3.40 and
// PostgreSQL 15 accept every statement as written).
//
// Column conventions: codes and numbers that are codes are TEXT in the host's code form
// (proto/code_form.h); money, percentages and index values DOUBLE PRECISION; dates TEXT
// 'yyyy-MM-dd' (server/storage/sql_date.h); flags one-letter TEXT.
//
// Tables:
//   Invoices: INVOICE (CDFILIAL, NRINVOICE), ITEMINVOICE (+ NRSEQITINVOI),
//             DADOSADICINV (+ NRDADOADIINV). Names and addresses shown with an invoice
//             are read from the reference tables, never stored on it.
//   Reference (also the host's local database): FILIAL, EMPRESA, SERIENF, CLIENTE, INDICE,
//             TIPOBAIXAREC, PRODUTO, MENSAGEM.
//   Index values by date: MOVINDICE (CDINDICE, DTMOVINDICE).
//   Fiscal notes: NUMERONF (last note number per branch and series), NOTAFISCAL (one
//             current note per invoice: unique (CDFILIALINV, NRINVOICE) among the notes
//             whose DTLIBERACAONF is NULL), ITEMNOTAFISCAL, MENSAGEMNF.
//   Audit trail: AUDITORIA (NRTRANSACAO, NRSEQAUDIT), one per table and invoice a call
//             wrote, with its records' old and new values (server/audit_changes.h).
//   Access (version 4): USUARIO (NMUSUARIO), SESSAO (DSHASHTOKEN), the users who may
//             call and their sessions (server/access/).
//   The note's life with the tax authority (version 5): NOTAFISCAL's NF-e state columns and
//             CHAMADANFE (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQCHAMADA), every call made.
//   Events and voidings (version 7): EVENTONFE (CDFILIAL, CDSERIE, NRNOTAFISCAL, TPEVENTO,
//             NRSEQEVENTO), INUTILIZACAONF (CDFILIAL, CDSERIE, NRINICIAL, NRFINAL).
//   NF-e contingency (version 9): CONTINGENCIANF, one row, the switch in force and the
//             settings a start applied last (server/contingency_switch.h).
//   SCHEMA_VERSION: one row, the version of the last migration applied.
//
// NF-e reference (version 3): EMPRESA.NRINSESTEMPR state inscription (digits or "ISENTO"),
// CDREGTRIBEMPR tax regime ("1" Simples Nacional .. "3" regime normal), NRENDEEMPR and
// NMBAIREMPR street number and district, CDMUNIBGEEMPR the 7-digit IBGE municipality code;
// CLIENTE.NRENDECLIE and CDMUNIBGECLIE the same for a Brazilian client; PRODUTO.CDNCMPROD
// (8 digits), SGUNIDPROD commercial unit, CDCFOPPROD the export CFOP (7xxx);
// NOTAFISCAL.NRCHAVENFE the 44-digit access key and DSXMLNFE the note's XML.
//
// Values: INDICE.IDPERVALOR is a flag that reads as a number: "1" a percentage index (an
// amount converts as amount * (1 + value / 100)), "0" a currency rate (amount * value). INDICE.CDTPINDICE one letter
// ("M" currency, "P" price index). CLIENTE.IDTPIJURCLIE "J" company (CNPJ), "F" person
// (CPF), "E" foreign. INVOICE.IDGERNFINVOI "S"/"N".
#pragma once

#include <string_view>
#include <vector>

namespace server {

class Database;

struct Migration {
    int version;
    std::string_view sql;  // statements separated by ';'
    std::string_view postgresSql = {};  // run after `sql` on PostgreSQL only (sequences)
};

// Every migration in order; versions start at 1 and grow by one.
const std::vector<Migration>& schemaMigrations();
int currentSchemaVersion();

// Creates or upgrades the schema to currentSchemaVersion(), each migration in its own
// transaction. Refuses a store whose version is newer than this server knows.
void migrateSchema(Database& db);
// Version recorded in the store; 0 when it has no schema yet.
int storedSchemaVersion(Database& db);

}  // namespace server
