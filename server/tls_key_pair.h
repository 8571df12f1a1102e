// The server's TLS certificate and private key, checked before gRPC is given them: gRPC
// only reports that it could not listen, whatever is wrong with them.
#pragma once

#include <string>

namespace server {

struct KeyPair {
    std::string certificatePem, keyPem;
};

// Reads both files and checks that the certificate chain and the key are PEM and belong
// together. Throws SettingsError naming the file and what is wrong, in Portuguese.
KeyPair loadKeyPair(const std::string& certificatePath, const std::string& keyPath);

}  // namespace server
