// NF-e benchmarks against the tax authority's stand-in on loopback: an HTTPS request of an
// authorization lot's size through libcurl with the connection reused, the anchor of the
// note's own figures.
#include "db/demo/demo_catalog.h"
#include "db/demo/demo_certificates.h"
#include "tests/nfe_authority/soap_client.h"
#include "tests/nfe_authority/standin_process.h"
#include "tests/nfe_authority/test_messages.h"
#include "tools/server_process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmup = 20;
constexpr int kRequests = 400;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void figure(const std::string& name, double value, int decimals = 2) {
    std::printf("%s = %.*f\n", name.c_str(), decimals, value);
    std::fflush(stdout);
}

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A scratch folder with the test CA, the demo companies' certificates and a stand-in.
struct Bench {
    fs::path folder = fs::temp_directory_path() / ("bench_nfe_" + std::to_string(::getpid()));
    standin::Signer signer;
    std::unique_ptr<standin::StandinProcess> standin;

    Bench() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string ca = std::string(SOURCE_DIR) + "/scripts/make-test-ca " + (folder / "ca").string() +
                               " 127.0.0.1 >/dev/null";
        if (std::system(ca.c_str()) != 0) throw std::runtime_error("scripts/make-test-ca falhou");
        server::nfe::CompanyCertificates certificates;
        demo::useDemoCertificates(folder / "certificados-teste", certificates, std::time(nullptr));
        const auto& company = demo::catalog().companies.at(0);
        const auto& setting = certificates.at(company.code);
        signer = {setting.file, firstLine(setting.passwordFile), company.cnpj};
        standin = std::make_unique<standin::StandinProcess>(
            tools::executableDir() + "/nfe_authority_standin",
            std::vector<std::string>{"--base", (folder / "base.jsonl").string(), "--cert",
                                     (folder / "ca" / "127.0.0.1.pem").string(), "--key",
                                     (folder / "ca" / "127.0.0.1.key").string(), "--trust-p12-folder",
                                     (folder / "certificados-teste").string()});
    }
    ~Bench() {
        standin.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::unique_ptr<standin::SoapClient> client() const {
        return std::make_unique<standin::SoapClient>(standin->url(), (folder / "ca" / "ca.pem").string(),
                                                     signer.p12File, signer.password);
    }
};

// The same signed lot posted again and again on one connection: the stand-in checks its
// schema and signature each time and answers (the first 100, then 204), as it does a
// server's authorization.
double requestP50(const Bench& bench) {
    standin::NoteSpec spec;
    spec.cnpj = bench.signer.cnpj;
    spec.number = 1;
    const std::string lot = standin::authorizationLot(standin::signedNote(spec, bench.signer).xml, true);
    auto client = bench.client();
    std::vector<double> ms;
    for (int i = 0; i < kWarmup + kRequests; ++i) {
        const auto t0 = Clock::now();
        const standin::SoapExchange x = client->call("NFeAutorizacao4", lot);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (x.curlCode != 0 || x.message.empty()) throw std::runtime_error("o substituto não respondeu: " + x.body);
        if (i >= kWarmup) ms.push_back(elapsed);
    }
    std::printf("# %zu bytes a pedido\n", standin::requestEnvelope("NFeAutorizacao4", lot).size());
    return percentile(ms, 0.5);
}

}  // namespace

int main() {
    try {
        Bench bench;
        figure("tls.request_p50_ms", requestP50(bench), 3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_nfe: %s\n", e.what());
        return 1;
    }
}
