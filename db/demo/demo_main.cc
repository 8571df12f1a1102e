// invoice_demo: creates or upgrades the schema of a store and fills it with the demo data.
#include "db/demo/demo_certificates.h"
#include "db/demo/demo_data.h"
#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "server/storage/schema.h"

#include <ctime>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Printed to standard output for --help, and to standard error after an unknown option, an option
// without its value or a missing --db.
constexpr std::string_view kUsage =
    "uso: invoice_demo --db BASE [--today dd/MM/aaaa]\n"
    "\n"
    "Cria (ou atualiza) o esquema da base e a preenche com os dados de demonstração:\n"
    "empresas, filiais, clientes, índices com seus valores diários, tipos de baixa,\n"
    "produtos, mensagens de NF e Invoices com itens, mensagens e Notas Fiscais.\n"
    "A base precisa estar vazia. Faz também certificados de teste autoassinados (sem\n"
    "validade fiscal) para as empresas de demonstração, na pasta certificados-teste ao lado\n"
    "da base, e mostra as configurações do servidor que os indicam.\n"
    "\n"
    "  --db BASE              arquivo SQLite ou conexão PostgreSQL (\"host=... dbname=...\"\n"
    "                         ou \"postgresql://...\")\n"
    "  --today dd/MM/aaaa     data de referência (padrão: hoje); os vencimentos e os\n"
    "                         valores dos índices se distribuem em torno dela\n"
    "  --help                 mostra esta ajuda\n";

// "300 Invoices, 1358 itens, ..." from the store just filled.
std::string summary(server::Database& db) {
    // Pairs of table name and label, in the order the sentence shows them. The first half becomes
    // part of the SQL text, so it has to stay a literal table name.
    const std::pair<const char*, const char*> tables[] = {
        {"CLIENTE", "clientes"},         {"PRODUTO", "produtos"},  {"MOVINDICE", "valores de índice"},
        {"INVOICE", "Invoices"},         {"ITEMINVOICE", "itens"}, {"DADOSADICINV", "mensagens de NF"},
        {"NOTAFISCAL", "Notas Fiscais"},
    };
    std::string out;
    for (const auto& [table, label] : tables) {
        // A table name cannot be a bound parameter in SQL, hence the concatenation.
        auto st = db.prepare(std::string("SELECT COUNT(*) FROM ") + table);
        // COUNT(*) without GROUP BY gives one row even for an empty table, so there is a row to
        // read after this step.
        st->step();
        // The separator goes before each part but the first: "300 Invoices" and then ", 1358
        // itens".
        out += (out.empty() ? "" : ", ") + std::to_string(st->columnInt64(0)) + " " + label;
    }
    return out;
}

platform::Date localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, while tm_mday already starts at 1: 124, 0, 31
    // becomes 31 January 2024.
    return platform::makeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Test certificates for the demo companies beside the store, and the settings that name them
// (invoice_server --demo finds them by itself).
void printDemoCertificates(const std::string& location) {
    server::nfe::CompanyCertificates certificates;
    const auto folder = demo::demoCertificateFolder(location);
    try {
        demo::useDemoCertificates(folder, certificates, std::time(nullptr));
    } catch (const std::exception& e) {
        // The data is loaded: only the signing of the demo's new notes is missing.
        std::cerr << "invoice_demo: certificados de teste não preparados em " << folder.string() << ": " << e.what()
                  << "\n";
        // The failure ends here and is not thrown on, so main still returns 0 for a store that was
        // filled.
        return;
    }
    std::cout << "certificados de teste (sem validade fiscal) em " << folder.string()
              << "; o servidor os usa com --demo, ou com:\n";
    // Two lines per company, each value in the form company:path, ready to be copied into the
    // server's settings.
    for (const auto& [company, s] : certificates)
        std::cout << "  nfe_certificate = " << company << ":" << s.file << "\n"
                  << "  nfe_certificate_password_file = " << company << ":" << s.passwordFile << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string location;
    // Stands as the reference date unless --today replaces it.
    platform::Date today = localToday();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // The bound on i makes an option at the end of the line, with no value after it, fall
        // through to the error below. Any following word is taken as the value, even one that
        // starts with dashes.
        if ((arg == "--db" || arg == "--today") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--db") {
                // When --db is repeated the last one wins.
                location = value;
            } else if (!platform::tryParseDate(value, today)) {
                std::cerr << "invoice_demo: data inválida em --today: " << value << " (use dd/MM/aaaa)\n";
                // Exit code 2 means a wrong command line; 1 means that the work on the store
                // failed.
                return 2;
            }
            continue;
        }
        std::cerr << "invoice_demo: opção desconhecida ou sem valor: " << arg << "\n\n" << kUsage;
        return 2;
    }
    if (location.empty()) {
        std::cerr << "invoice_demo: informe a base com --db\n\n" << kUsage;
        return 2;
    }
    try {
        auto db = server::openDatabase(location);
        // The schema comes first, because the load writes to tables that a new store does not have
        // yet.
        server::migrateSchema(*db);
        demo::loadDemoData(*db, today);
        std::cout << "dados de demonstração carregados (referência " << platform::formatDate(today)
                  << "): " << summary(*db) << "\n";
        // Runs only once the data is loaded and counted, and handles its own exceptions, so the
        // result of the load stands whatever happens to the certificates.
        printDemoCertificates(location);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "invoice_demo: " << e.what() << "\n";
        return 1;
    }
}
