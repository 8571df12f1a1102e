// The server's TLS certificate and private key, checked before gRPC is given them: gRPC
// only reports that it could not listen, whatever is wrong with them.
#pragma once

#include <string>
#include <string_view>

namespace server {

struct KeyPair {
    std::string certificatePem, keyPem;
};

// Reads both files and checks that the certificate chain and the key are PEM and belong
// together. Throws SettingsError naming the file and what is wrong, in Portuguese.
KeyPair loadKeyPair(const std::string& certificatePath, const std::string& keyPath);

// The certificate authority (PEM) of `path`, checked to hold a certificate; `what` names the
// setting in the message ("a autoridade das estações (tls_client_ca)").
std::string loadAuthority(const std::string& path, std::string_view what);

}  // namespace server
