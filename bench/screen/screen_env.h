// What the screen benchmarks run against: a demo database in a temporary folder, the
// host's local database opened on it, the application server serving it in-process on
// loopback, and the host's main window with its MDI area. The invoice screen is opened
// through the package's entry point as the host opens it.
#pragma once

#include "invoice/frm_invoice.h"

#include <memory>
#include <string>

namespace benchscreen {

class ScreenEnv {
public:
    ScreenEnv();
    // On a server already running on `database` (another process): nothing is made.
    struct Existing {
        std::string database;
        int port = 0;
    };
    explicit ScreenEnv(const Existing& existing);
    ~ScreenEnv();
    ScreenEnv(const ScreenEnv&) = delete;
    ScreenEnv& operator=(const ScreenEnv&) = delete;

    const std::string& databasePath() const;
    int serverPort() const;
    // The screen, opened on first use.
    TfrmInvoice& screen();
    // Lets queued events (paints included) run.
    static void flushEvents();

private:
    void attach(int port);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Median of a set of timings.
double median(std::vector<double> values);

}  // namespace benchscreen
