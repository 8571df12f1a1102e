/*
 * Posts a request over TLS with a client certificate and sorts the outcome by whether the other
 * side may have processed it. post() takes the lock, resets the one curl handle, sets its options
 * again and gives libcurl callbacks that feed the body, collect the answer, install the
 * certificate and watch an abort flag. The resulting CURLcode goes through nothingSent() for the
 * delivery and transportFailure() for the text. The handle lives as long as the object, so a
 * connection can serve several calls.
 */
#include "server/nfe/https_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace server::nfe {
namespace {

// The function-local static runs curl_global_init once even when several threads arrive together.
// It keeps the code, so after a failure each later construction throws too.
void initCurlOnce() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw std::runtime_error("libcurl não pôde ser iniciada");
}

// libcurl takes a return smaller than the bytes offered as a write error and ends the transfer.
// One answer may arrive in many pieces.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The request's bytes, given once. libcurl sends a request again on a new connection when a
// reused one closed before any answer; that needs a rewind, which this refuses, so such a
// call ends of unknown outcome instead of reaching the authority twice.
struct Upload {
    const std::string& body;
    std::size_t sent = 0;
};

// Copies what fits and advances `sent`: a 20000-byte body read through a 16384-byte buffer goes as
// 16384, then 3616. A further call would return 0, the end of the body.
size_t readBody(char* out, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, up->body.size() - up->sent);
    std::memcpy(out, up->body.data() + up->sent,
                n);  // NOLINT(bugprone-not-null-terminated-result): bytes of a body, not a string
    up->sent += n;
    return n;
}

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which nothingSent() does not
// list, so the call ends as Unknown.
int abortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Installs the company's key and certificate on each new TLS context.
CURLcode installClientCertificate(CURL*, void* sslCtx, void* user) {
    const auto* certificate = static_cast<const Certificate*>(user);
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    // OpenSSL takes its own references, so the Certificate keeps ownership of both objects. The
    // last check catches a key that does not match the certificate; the code returned makes the
    // call NotSent.
    if (SSL_CTX_use_certificate(ctx, certificate->x509()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, certificate->privateKey()) != 1 || SSL_CTX_check_private_key(ctx) != 1)
        return CURLE_SSL_CERTPROBLEM;
    return CURLE_OK;
}

// Failures before the request could leave: sending again cannot make a second note. Any
// other failure may come after the authority processed it.
// libcurl's own texts are English: the user reads what happened in Portuguese, with the
// library's code to look the detail up.
std::string transportFailure(CURLcode code) {
    const char* what = "falha de transporte";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: what = "endereço do autorizador não encontrado"; break;
    case CURLE_COULDNT_CONNECT: what = "conexão com o autorizador recusada"; break;
    case CURLE_OPERATION_TIMEDOUT: what = "tempo de espera esgotado"; break;
    case CURLE_GOT_NOTHING: what = "o autorizador fechou a conexão sem responder"; break;
    case CURLE_SEND_ERROR: what = "falha ao enviar o pedido"; break;
    case CURLE_RECV_ERROR: what = "falha ao receber a resposta"; break;
    case CURLE_PARTIAL_FILE: what = "resposta incompleta"; break;
    case CURLE_ABORTED_BY_CALLBACK: what = "envio interrompido pelo servidor de aplicação"; break;
    case CURLE_SSL_CONNECT_ERROR: what = "falha no estabelecimento da conexão segura"; break;
    case CURLE_PEER_FAILED_VERIFICATION: what = "certificado do autorizador não confiável"; break;
    case CURLE_SSL_CERTPROBLEM: what = "certificado do cliente inválido"; break;
    case CURLE_SSL_CACERT_BADFILE: what = "arquivo de autoridades certificadoras ilegível"; break;
    default: break;
    }
    return std::string(what) + ", código " + std::to_string(static_cast<int>(code)) + " da libcurl";
}

// A code not listed here gives false, and so Unknown, the cautious answer. A timeout is left out
// because its code alone does not tell whether it struck while connecting or while waiting for the
// answer.
bool nothingSent(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return true;
    default: return false;
    }
}

}  // namespace

HttpsTransport::HttpsTransport(Certificate client, TransportSettings settings)
    : client_(std::move(client)), settings_(std::move(settings)) {
    // Tests client_, since the parameter has already been moved from.
    if (!client_.privateKey())
        throw CertificateError("O certificado " + client_.subjectCommonName() + " não tem a chave privada.");
    initCurlOnce();
    curl_ = curl_easy_init();
    if (!curl_) throw std::runtime_error("libcurl não criou uma conexão");
}

HttpsTransport::~HttpsTransport() { curl_easy_cleanup(curl_); }

HttpAnswer HttpsTransport::post(const std::string& url, const std::string& contentType, const std::string& body) {
    std::lock_guard lock(busy_);
    HttpAnswer answer;
    char detail[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    // The previous call's options point to its locals, such as the upload and the answer's body.
    // They are dropped here and set afresh below; an option set before this line would be lost.
    curl_easy_reset(curl_);  // keeps the open connection and the TLS session
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    Upload upload{body};
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl_, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, settings_.timeoutMs);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl_, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    if (!settings_.caBundle.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, settings_.caBundle.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, installClientCertificate);
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_DATA, &client_);
    if (settings_.abort) {
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, settings_.abort);
    }
    const CURLcode code = curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
    // An answer cut off midway can leave part of a body and a status of 200, so the code is tested
    // before the status and the partial body is dropped.
    if (code != CURLE_OK) {
        answer.delivery = nothingSent(code) ? Delivery::NotSent : Delivery::Unknown;
        answer.problem = "sem resposta do autorizador (" + transportFailure(code) + ")";
        answer.body.clear();
        return answer;
    }
    // A reply such as HTTP 500 does not tell whether the request was processed, hence Unknown; the
    // body is kept for the caller.
    if (answer.status != 200) {
        answer.delivery = Delivery::Unknown;
        answer.problem = "o autorizador respondeu HTTP " + std::to_string(answer.status);
        return answer;
    }
    answer.delivery = Delivery::Answered;
    return answer;
}

}  // namespace server::nfe
