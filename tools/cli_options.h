// Command line of invoice_cli: global options, the method, its positional arguments and
// its data files.
#pragma once

#include "platform/data/errors.h"

#include <map>
#include <string>
#include <vector>

namespace tools {

class UsageError : public platform::Error {
public:
    using platform::Error::Error;
};

struct CliOptions {
    bool help = false;
    std::string server;  // "HOST:PORT"; empty: $INVOICE_SERVER, else the server's default
    int deadlineMs = 0;  // 0: the connection's default
    std::string tlsCa;  // PEM file of the roots that sign the server's certificate; empty: plain
    std::string cert, key;  // PEM files of the workstation's certificate and key; empty: none
    std::string session;  // session token sent with every call; empty: $INVOICE_SESSION
    std::string method;
    std::vector<std::string> positional;
    std::map<std::string, std::string> files;  // "--delta-json" -> path ("-" is stdin)
    std::string outFile;  // --out: where GetXmlNF saves the XML ("-" is stdout), danfe the PDF
};

// Raises UsageError on an unknown option or a missing value.
CliOptions parseCli(const std::vector<std::string>& args);

// "HOST:PORT" (an IPv6 host in brackets) into its parts; raises UsageError.
void splitServer(const std::string& server, std::string& host, int& port);

const char* cliHelpText();

}  // namespace tools
