/*
 * Sends NF-e messages over HTTPS with a client certificate and takes the answer's payload out of
 * its envelope. `call` builds the envelope and hands it to `post`, which sends any body and
 * reports the curl code, the HTTP status and the raw body beside the extracted message. All posts
 * of a client share one curl handle, so a client must not be used by two threads at once.
 */
#include "tests/nfe_authority/soap_client.h"

#include "tests/nfe_authority/soap_envelope.h"

#include <curl/curl.h>

namespace standin {
namespace {

// libcurl may deliver a body in several pieces, hence the append. Returning any count other than
// the bytes received would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

}  // namespace

// `message` goes in as markup, without escaping, so it must be well-formed by itself.
std::string requestEnvelope(const std::string& service, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
           "xmlns:soap12=\"" +
           std::string(kSoap12Ns) + "\"><soap12:Body><nfeDadosMsg xmlns=\"" + std::string(kWsdlPrefix) + service +
           "\">" + message + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

SoapClient::SoapClient(std::string baseUrl, const std::string& caFile, const std::string& p12File,
                       const std::string& p12Password)
    : curl_(curl_easy_init()), url_(std::move(baseUrl)) {
    curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(curl_, CURLOPT_SSLCERT, p12File.c_str());
    curl_easy_setopt(curl_, CURLOPT_KEYPASSWD, p12Password.c_str());
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 30000L);
    // Keeps libcurl from using signals for timeouts, which is needed in a program with threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
}

SoapClient::~SoapClient() { curl_easy_cleanup(curl_); }

SoapExchange SoapClient::post(const std::string& body, const std::string& contentType) {
    SoapExchange x;
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer to the body and to the header list, so both must live until
    // the transfer ends; the list is freed after that.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &x.body);
    x.curlCode = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &x.httpStatus);
    curl_slist_free_all(headers);
    if (x.curlCode == CURLE_OK) {
        XmlDocument envelope = parseXml(x.body);
        xmlNode* root = envelope ? xmlDocGetRootElement(envelope.get()) : nullptr;
        const std::vector<xmlNode*> parts = elementChildren(child(root, "Body", kSoap12Ns));
        // A Fault or any other content leaves `message` empty; the caller still has the status and
        // raw body to tell why.
        if (parts.size() == 1 && std::string(reinterpret_cast<const char*>(parts[0]->name)) == "nfeResultMsg") {
            const std::vector<xmlNode*> inner = elementChildren(parts[0]);
            if (inner.size() == 1) x.message = serializeNode(envelope.get(), inner[0]);
        }
    }
    return x;
}

SoapExchange SoapClient::call(const std::string& service, const std::string& message) {
    return post(requestEnvelope(service, message), "application/soap+xml; charset=utf-8");
}

}  // namespace standin
