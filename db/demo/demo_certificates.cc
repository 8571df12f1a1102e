/*
 * Gives the demo companies signing certificates on disk and points the caller's map at them.
 * useDemoCertificates restricts the folder to its owner, holds a lock on it for the whole pass and
 * walks the catalog: a company that already has a setting is left alone, otherwise usable() tries
 * to load the pair found there. A pair that fails is made again through writePrivateFile, password
 * file before PKCS#12. Pairs that pass are kept, so certificates outlive a restart.
 */
#include "db/demo/demo_certificates.h"

#include "db/demo/demo_catalog.h"
#include "server/nfe/certificate.h"
#include "server/nfe/self_signed_certificate.h"
#include "server/settings.h"
#include "server/storage/database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <fstream>

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr int kValidDays = 365;
constexpr std::time_t kRenewBefore = std::time_t{30} * 86400;

// Serialises two servers starting on the same data folder.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) : fd_(::open((folder / ".lock").c_str(), O_CREAT | O_RDWR, 0600)) {
        // Blocks until another holder lets go. Closing the descriptor in the destructor drops the
        // lock, so it lasts as long as the object.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Turns 18 random bytes into 36 lowercase hex digits, high half first: 0xA7 becomes "a7".
std::string randomPassword() {
    unsigned char bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw server::nfe::CertificateError("Não foi possível gerar a senha do certificado de teste.");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Written beside its final name and renamed over it, readable by the owner only.
void writePrivateFile(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = path.string() + ".novo";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Narrowed while the file is still empty, so the secret is not written under wider
        // permissions.
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
        out << bytes;
        // Checked before the rename: a failed write leaves the file under the final name as it
        // was.
        if (!out.flush()) throw server::nfe::CertificateError("Não foi possível gravar " + temporary.string() + ".");
    }
    fs::rename(temporary, path);
}

// A load error counts as unusable, and so does an end date 30 days away or less: with 29 days left
// the pair is remade, with 31 it is kept.
bool usable(const server::nfe::CertificateSetting& s, const std::string& company, std::time_t now) {
    try {
        const auto c = server::nfe::loadCompanyCertificate({{company, s}}, company, now);
        return c.notAfter() - now > kRenewBefore;
    } catch (const server::nfe::CertificateError&) {
        return false;
    }
}

}  // namespace

fs::path demoCertificateFolder(const std::string& storeLocation) {
    const std::string store = storeLocation.empty() || server::isPostgresLocation(storeLocation)
                                  ? server::defaultDatabasePath()
                                  : storeLocation;
    // Made absolute first, because a bare name such as "demo.db" has an empty parent path.
    return fs::absolute(fs::path(store)).parent_path() / "certificados-teste";
}

void useDemoCertificates(const fs::path& folder, server::nfe::CompanyCertificates& certificates, std::time_t now) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    FolderLock lock(folder);
    for (const Company& company : catalog().companies) {
        if (certificates.count(company.code)) continue;
        const server::nfe::CertificateSetting s{(folder / ("empresa-" + company.code + ".p12")).string(),
                                                (folder / ("empresa-" + company.code + ".senha")).string()};
        if (!usable(s, company.code, now)) {
            server::nfe::SelfSignedRequest r;
            r.holderName = company.name;
            r.cnpj = company.cnpj;
            r.password = randomPassword();
            r.validFrom = now - 86400;
            r.validDays = kValidDays;
            // The password first: a reader that sees the new file finds its password.
            writePrivateFile(s.passwordFile, r.password + "\n");
            writePrivateFile(s.file, server::nfe::makeSelfSignedPkcs12(r));
        }
        certificates[company.code] = s;
    }
}

}  // namespace demo
