/*
 * Makes one health call to a server and turns the result into an exit code and a message.
 * checkHealth first validates the address and picks the credentials, returning code 2 before any
 * connection is tried, then calls Check and sorts the answer into 0 or 1.
 */
#include "server/health_check.h"

#include "health.grpc.pb.h"
#include "proto/host_port.h"
#include "server/settings.h"

#include <grpcpp/grpcpp.h>

#include <fstream>
#include <sstream>

namespace server {
namespace {

// Builds successful outcomes too, with code 0.
HealthCheckOutcome fail(int code, std::string message) { return {code, std::move(message)}; }

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

}  // namespace

HealthCheckOutcome checkHealth(const std::string& address, const std::string& caFile, int deadlineMs) {
    std::string host;
    int port = 0;
    if (!rdm::splitHostPort(address, host, port))
        return fail(2, "endereço inválido para --check: \"" + address + "\" (use HOST:PORTA ou unix:CAMINHO)");
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    // Without a CA file the channel is unencrypted, so only a loopback host or a local socket gets
    // past this branch.
    if (caFile.empty()) {
        if (!isLoopbackAddress(host) && !rdm::isLocalSocket(host))
            return fail(2, "a verificação de " + address + " exige TLS: indique a autoridade certificadora com --tls-ca");
        credentials = grpc::InsecureChannelCredentials();
    } else {
        grpc::SslCredentialsOptions ssl;
        // An empty file is refused as well: with empty root certificates gRPC would fall back to
        // its default roots instead of the given authority.
        if (!readFile(caFile, ssl.pem_root_certs) || ssl.pem_root_certs.empty())
            return fail(2, "não foi possível ler a autoridade certificadora " + caFile);
        credentials = grpc::SslCredentials(ssl);
    }
    grpc::ChannelArguments args;
    // Keeps this channel from sharing connections with other channels of the process.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto channel = grpc::CreateCustomChannel(address, credentials, args);
    auto stub = grpc::health::v1::Health::NewStub(channel);
    grpc::ClientContext ctx;
    // The deadline is a point in time covering connection, handshake and reply together: with
    // 2000, all of it must end within two seconds.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs));
    grpc::health::v1::HealthCheckRequest request;  // the overall status: service ""
    grpc::health::v1::HealthCheckResponse reply;
    const grpc::Status status = stub->Check(&ctx, request, &reply);
    using Response = grpc::health::v1::HealthCheckResponse;
    if (status.ok() && reply.status() == Response::SERVING) return fail(0, "servidor em " + address + ": em serviço");
    // The call itself worked, but the reply holds a status other than SERVING.
    if (status.ok())
        return fail(1, "servidor em " + address + " responde, mas não está em serviço (armazenamento indisponível)");
    switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return fail(1, "servidor em " + address + " não respondeu em " + std::to_string(deadlineMs) + " ms");
    case grpc::StatusCode::UNIMPLEMENTED:
        return fail(1, "servidor em " + address + " não oferece a verificação de saúde");
    // A refused connection and a failed TLS handshake both end here, hence the broad advice in the
    // message.
    default:
        return fail(1, "servidor em " + address + " indisponível (verifique se está em execução, o endereço e o TLS)");
    }
}

}  // namespace server
