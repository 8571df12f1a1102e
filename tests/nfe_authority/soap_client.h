// A SOAP 1.2 client of the stand-in for its tests and the benchmark: libcurl,
// the client certificate from a PKCS#12 file, the stand-in's CA, one connection
// reused.
#pragma once

#include <string>

typedef void CURL;

namespace standin {

struct SoapExchange {
    int curlCode = 0;  // CURLE_OK (0) when an HTTP answer came
    long httpStatus = 0;
    std::string body;  // the whole HTTP body
    std::string message;  // the element inside nfeResultMsg, serialized; empty when none
};

class SoapClient {
public:
    SoapClient(std::string baseUrl, const std::string& caFile, const std::string& p12File,
               const std::string& p12Password);
    ~SoapClient();
    SoapClient(const SoapClient&) = delete;
    SoapClient& operator=(const SoapClient&) = delete;

    // Posts `message` (an NF-e message element, no XML declaration) to `service`.
    SoapExchange call(const std::string& service, const std::string& message);
    // Posts a body as is, with the given content type.
    SoapExchange post(const std::string& body, const std::string& contentType);

private:
    CURL* curl_;
    std::string url_;
};

// The SOAP 1.2 envelope a client sends.
std::string requestEnvelope(const std::string& service, const std::string& message);

}  // namespace standin
