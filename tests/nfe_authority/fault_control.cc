/*
 * Decides, request by request, which fault the test authority shows. Text settings go through
 * applySetting into a FaultSettings, at start or from the control file. decide first rereads that
 * file, then turns the settings in force into a FaultDecision for one service. Settings, match
 * count and random generator are shared between callers, so decide works under one mutex.
 */
#include "tests/nfe_authority/fault_control.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace standin {
namespace {

FaultMode parseMode(const std::string& v) {
    if (v == "normal") return FaultMode::Normal;
    if (v == "drop_before") return FaultMode::DropBefore;
    if (v == "drop_after") return FaultMode::DropAfter;
    if (v == "garbage") return FaultMode::Garbage;
    if (v == "unavailable_108") return FaultMode::Unavailable108;
    if (v == "unavailable_109") return FaultMode::Unavailable109;
    if (v == "async") return FaultMode::Async;
    throw std::invalid_argument("modo desconhecido: " + v);
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

void applySetting(FaultSettings& s, const std::string& keyValue) {
    const auto eq = keyValue.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("esperado CHAVE=VALOR: " + keyValue);
    const std::string key = trim(keyValue.substr(0, eq)), value = trim(keyValue.substr(eq + 1));
    try {
        if (key == "mode") s.mode = parseMode(value);
        else if (key == "delay_ms") s.delayMs = std::stoi(value);
        else if (key == "drop_fraction") s.dropFraction = std::stod(value);
        else if (key == "times") s.times = std::stoi(value);
        else if (key == "receipt_polls") s.receiptPolls = std::stoi(value);
        else if (key == "clock_offset_s") s.clockOffset = std::stoll(value);
        else if (key == "seed") s.seed = static_cast<unsigned>(std::stoul(value));
        else if (key == "services") {
            // A later services line replaces the earlier list. Blank names are skipped: "A, ,B"
            // gives A and B.
            s.services.clear();
            std::istringstream names(value);
            std::string name;
            while (std::getline(names, name, ','))
                if (!trim(name).empty()) s.services.insert(trim(name));
        } else {
            throw std::invalid_argument("chave desconhecida: " + key);
        }
    } catch (const std::logic_error& e) {
        // The message for an unknown key already names it and passes unchanged. The std::sto*
        // functions know nothing of the key, so their errors are reworded with key and value.
        if (dynamic_cast<const std::invalid_argument*>(&e) && std::string(e.what()).find(key) != std::string::npos)
            throw;
        throw std::invalid_argument("valor inválido para " + key + ": " + value);
    }
    if (s.dropFraction < 0 || s.dropFraction > 1) throw std::invalid_argument("drop_fraction vai de 0 a 1");
}

FaultControl::FaultControl(const FaultSettings& base, std::string controlFile)
    : base_(base), current_(base), controlFile_(std::move(controlFile)), random_(base.seed) {}

void FaultControl::reload() {
    if (controlFile_.empty()) return;
    std::ifstream in(controlFile_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file reads as empty text, so deleting one that was in force brings back the base
    // settings.
    if (text == controlText_) return;
    // Stored before parsing, so a bad file is reported once per change, not at every request.
    controlText_ = text;
    // Starting from the base lets a key removed from the file fall back to its start value. A bad
    // line discards next whole.
    FaultSettings next = base_;
    std::istringstream lines(text);
    std::string line;
    try {
        while (std::getline(lines, line)) {
            line = trim(line);
            if (!line.empty() && line[0] != '#') applySetting(next, line);
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "nfe_authority_standin: arquivo de controle ignorado: %s\n", e.what());
        return;
    }
    current_ = next;
    matched_ = 0;
    random_.seed(current_.seed);
}

FaultDecision FaultControl::decide(const std::string& service) {
    std::lock_guard lock(mutex_);
    reload();
    FaultDecision d;
    // These two hold for every service, matched or not.
    d.receiptPolls = current_.receiptPolls;
    d.clockOffset = current_.clockOffset;
    const bool matches = current_.services.empty() || current_.services.count(service);
    // With times=2, the third match finds matched_ at 2 and gets no fault.
    if (!matches || (current_.times > 0 && matched_ >= current_.times)) return d;
    ++matched_;
    d.mode = current_.mode;
    d.delayMs = current_.delayMs;
    d.dropAfter = current_.mode == FaultMode::DropAfter ||
                  (current_.dropFraction > 0 && std::uniform_real_distribution<>(0, 1)(random_) < current_.dropFraction);
    return d;
}

}  // namespace standin
