// A server on a scratch store sending to the tax authority's stand-in
// (nfe_authority_standin, with its own rules, schemas and signature checks) on loopback:
// every web service of homologation in SP points at it, its fault modes are set through
// its control file, and its base can be read.
#pragma once

#include "server/note_life.h"
#include "tests/nfe_authority/standin_process.h"
#include "tests/server/server_fixture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace servertest {

// How many times `what` occurs in `text`.
int occurrences(const std::string& text, const std::string& what);

class StandinServerTest : public ServerTest {
protected:
    void adjustSettings(server::ServerSettings& s) override;
    void TearDown() override;

    // Starts the stand-in again (on the same port and base) with these `--set` settings.
    void startStandin(const std::vector<std::string>& settings);
    // Replaces the stand-in's fault settings whole.
    void control(const std::string& text);
    // The base of the stand-in (or of another one, by its file) as one JSON document.
    std::string dump(const std::filesystem::path& base = {});

    // A note made by GeraNF for invoice 0001/`number` (one item).
    server::NoteRef makeNote(const std::string& number = "0000000001");
    // Passes of the sender until the note leaves pending and processing (bounded).
    server::NoteLife settle(const server::NoteRef& n);
    // Authorized once in our store and in the stand-in's base, with the same protocol.
    void expectAuthorizedOnce(const server::NoteLife& l);

    std::filesystem::path folder_;
    int port_ = 0;
    std::unique_ptr<standin::StandinProcess> standin_;
    server::ServerSettings settings_;
};

}  // namespace servertest
