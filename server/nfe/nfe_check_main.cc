// invoice_nfe_check: checks a saved NF-e XML: its signature, against the company's
// certificate or the one the XML carries, and the official layout schemas.
#include "server/nfe/certificate.h"
#include "server/nfe/nfe_schema.h"
#include "server/nfe/nfe_signature.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "uso: invoice_nfe_check ARQUIVO.xml [--certificate ARQUIVO.p12 [--password-file ARQUIVO]]\n"
    "                       [--schemas PASTA]\n"
    "\n"
    "Confere a NF-e salva em ARQUIVO.xml: a assinatura, com o certificado PKCS#12 da empresa\n"
    "emitente (--certificate, a senha na primeira linha de --password-file) ou, sem ele, com o\n"
    "certificado que o próprio XML traz (o que mostra só que nada mudou depois da assinatura);\n"
    "e a validade contra os esquemas oficiais do leiaute 4.00 em PASTA (padrão:\n"
    "$INVOICE_NFE_SCHEMAS ou ~/.cache/invoice/nfe-schemas/PL_010b_V1.30, que scripts/nfe-schemas\n"
    "preenche). Sai com 0 quando tudo o que conferiu está correto, 1 quando não, 2 por erro de uso.\n";

// An empty string means the option was not given; the checks choose their defaults by it.
struct Options {
    std::string file, certificate, passwordFile, schemas;
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // An option that comes last, with no value after it, fails this test and ends in the error
        // branch. So does a second file name, since only one is accepted. The value is the next
        // argument, whatever it looks like.
        if ((a == "--certificate" || a == "--password-file" || a == "--schemas") && i + 1 < argc) {
            (a == "--certificate" ? o.certificate : a == "--password-file" ? o.passwordFile : o.schemas) = argv[++i];
        } else if (!a.starts_with("--") && o.file.empty()) {
            o.file = a;
        } else {
            std::cerr << "invoice_nfe_check: opção desconhecida ou sem valor: " << a << "\n\n";
            return std::nullopt;
        }
    }
    // A password file serves only to open a given certificate, so without one it is a usage error.
    // No message is printed here; main() shows the usage text for each empty result.
    if (o.file.empty() || (!o.passwordFile.empty() && o.certificate.empty())) return std::nullopt;
    return o;
}

std::string formatDate(std::time_t t) {
    std::tm tm{};
    // Uses UTC, so the date printed does not depend on the time zone of the machine.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y", &tm);
    return text;
}

// Prints the verdict and returns true only for a valid signature. A certificate that cannot be
// obtained is reported as "não conferida" and a SignatureError as invalid, but both return false
// and lead to exit code 1.
bool checkSignature(const std::string& xml, const Options& o) {
    using namespace server::nfe;
    std::optional<Certificate> certificate;
    try {
        if (!o.certificate.empty()) {
            certificate = openPkcs12File(o.certificate, o.passwordFile, "informado", "--password-file");
        } else {
            certificate = Certificate::fromDerBase64(signingCertificateBase64(xml), "contido no XML");
        }
    } catch (const CertificateError& e) {
        std::cout << "Assinatura: não conferida: " << e.what() << "\n";
        return false;
    } catch (const SignatureError& e) {
        // The message may already end in a full stop; it is removed because the line printed adds
        // its own.
        std::string problem = e.what();
        if (!problem.empty() && problem.back() == '.') problem.pop_back();
        std::cout << "Assinatura da NF-e inválida: " << problem << ".\n";
        return false;
    }
    // Both handlers above return, so the certificate is set when control gets here.
    const SignatureCheck check = verifyNFeSignature(xml, *certificate);
    if (!check.valid) {
        std::cout << check.problem << "\n";
        return false;
    }
    std::cout << "Assinatura: válida, do certificado " << (o.certificate.empty() ? "contido no XML" : "informado") << " ("
              << certificate->subjectCommonName() << ", válido até " << formatDate(certificate->notAfter()) << ")\n";
    return true;
}

// Returns false both when the schema refuses the document and when the check could not be made,
// for example because the schema file is missing. The text printed tells the two apart, the exit
// code does not.
bool checkSchema(const std::string& xml, const Options& o) {
    const std::string folder = o.schemas.empty() ? server::nfe::defaultSchemaFolder() : o.schemas;
    try {
        const server::nfe::NFeSchema schema(folder);
        const std::string problems = schema.problems(xml);
        if (problems.empty()) {
            std::cout << "Esquema nfe_v4.00.xsd: válido\n";
            return true;
        }
        std::cout << "Esquema nfe_v4.00.xsd: recusado\n" << problems << "\n";
    } catch (const std::exception& e) {
        std::cout << "Esquema nfe_v4.00.xsd: não conferido: " << e.what() << "\n";
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is looked for in all the arguments before parsing, so it is shown even next to a wrong
    // option.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
    const auto options = parse(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    // Binary mode keeps the bytes as saved. A file that cannot be opened exits with 2, like a
    // usage error, before either check runs.
    std::ifstream in(options->file, std::ios::binary);
    if (!in) {
        std::cerr << "invoice_nfe_check: não foi possível ler " << options->file << "\n";
        return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string xml = bytes.str();
    // Each result goes into its own variable so that both checks run and report; calling them
    // inside the && would skip the schema after a bad signature.
    const bool signatureOk = checkSignature(xml, *options);
    const bool schemaOk = checkSchema(xml, *options);
    return signatureOk && schemaOk ? 0 : 1;
}
