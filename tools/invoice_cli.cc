// invoice_cli: calls the application server's methods from the command line (see --help).
#include "tools/cli_app.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return tools::runInvoiceCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
