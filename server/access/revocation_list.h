// The office CA's revocation list of workstation certificates (a PEM CRL file), read again
// whenever the file changes, so a revoked workstation is refused from its next call on
// without a restart. The list must be signed by the CA the server trusts for workstations.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

class RevocationList {
public:
    // `crlPath` empty: nothing is revoked. `caPem`: the CA that signs the list.
    RevocationList(std::string crlPath, std::string caPem);
    ~RevocationList();

    // Why the workstation of `certificatePem` may not call: revoked, or the list cannot be
    // read (then no workstation may); empty when it may.
    std::string refusal(std::string_view certificatePem);

private:
    struct Loaded;
    void reloadIfChanged();

    const std::string path_;
    const std::string caPem_;
    std::mutex mutex_;
    std::timespec mtime_{};
    long long size_ = -1;
    std::shared_ptr<Loaded> loaded_;
    std::string problem_;  // why the file could not be used
};

}  // namespace server
