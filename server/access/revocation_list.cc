/*
 * Refuses workstation certificates that appear on a CRL file. Each refusal call first runs
 * reloadIfChanged under the mutex, which compares the file's time and size with the last ones read
 * and replaces loaded_ when needed; the certificate is then looked up outside the lock. When the
 * list is missing, unreadable or wrongly signed, loaded_ is empty and problem_ says why, and each
 * certificate is refused until the file can be used.
 */
#include "server/access/revocation_list.h"

#include "server/logger.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

namespace server {
namespace {

struct CrlFree {
    void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

using Certificate = std::unique_ptr<X509, CertFree>;

// Null when the text holds no readable PEM certificate; callers must test for it.
Certificate certificateOf(std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

struct RevocationList::Loaded {
    std::unique_ptr<X509_CRL, CrlFree> crl;
};

RevocationList::RevocationList(std::string crlPath, std::string caPem)
    : path_(std::move(crlPath)), caPem_(std::move(caPem)) {}

RevocationList::~RevocationList() = default;

// Needs mutex_ held. After it, either loaded_ is set and problem_ is empty, or loaded_ is empty
// and problem_ gives the reason.
void RevocationList::reloadIfChanged() {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        // Logged only when no problem is recorded yet, so a file that stays missing does not fill
        // the log at each call.
        if (problem_.empty()) logLine(LogLevel::Warning, "lista de revogação " + path_ + " não encontrada");
        loaded_.reset();
        problem_ = "a lista de revogação " + path_ + " não foi encontrada";
        size_ = -1;
        return;
    }
    // Without a loaded list the file is read again even if unchanged, so a failed read is retried
    // at the next call.
    if (loaded_ && st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec && st.st_size == size_)
        return;
    // Stamped before the file is opened: a replacement arriving during the read then shows a
    // different stamp next time and is read.
    mtime_ = st.st_mtim;
    size_ = st.st_size;
    auto fresh = std::make_shared<Loaded>();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path_.c_str(), "r"));
    if (bio) fresh->crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    const Certificate ca = certificateOf(caPem_);
    // The key is borrowed from ca, which has to live until the signature is verified.
    EVP_PKEY* caKey = ca ? X509_get0_pubkey(ca.get()) : nullptr;
    if (!fresh->crl || !caKey || X509_CRL_verify(fresh->crl.get(), caKey) != 1) {
        loaded_.reset();
        problem_ = "a lista de revogação " + path_ + " não pôde ser lida ou não é da autoridade das estações";
        logLine(LogLevel::Warning, problem_ + "; nenhuma estação é aceita até ela ser corrigida");
        return;
    }
    loaded_ = std::move(fresh);
    problem_.clear();
    logLine(LogLevel::Info, "lista de revogação " + path_ + " lida");
}

std::string RevocationList::refusal(std::string_view certificatePem) {
    if (path_.empty()) return {};
    std::shared_ptr<Loaded> list;
    {
        std::lock_guard lock(mutex_);
        reloadIfChanged();
        if (!loaded_) return "O servidor não pôde verificar o certificado desta estação (" + problem_ + ").";
        // The shared pointer keeps this list alive for the lookup after the lock is released, even
        // if another call replaces loaded_ meanwhile.
        list = loaded_;
    }
    const Certificate cert = certificateOf(certificatePem);
    if (!cert) return "O certificado desta estação não pôde ser lido.";
    X509_REVOKED* entry = nullptr;
    // OpenSSL returns 1 for a revoked certificate and 2 for an entry marked as removed from the
    // CRL, which therefore passes.
    if (X509_CRL_get0_by_cert(list->crl.get(), &entry, cert.get()) == 1)
        return "O certificado desta estação foi revogado; peça um novo ao administrador.";
    return {};
}

}  // namespace server
