// How the stand-in misbehaves, set by `--set KEY=VALUE` at start and changed at
// run time through a control file of KEY=VALUE lines (read again at every
// request: a changed file takes effect at once and starts its count of requests
// again). Keys:
//   mode            normal | drop_before | drop_after | garbage |
//   unavailable_108 |
//                   unavailable_109 | async
//   delay_ms        wait before answering
//   drop_fraction   0..1: that share of answers is cut after the request was
//   processed services        comma-separated service names the above apply to
//   (empty: all) times           the above apply to the next N matching
//   requests only (0: all) receipt_polls   queries of a receipt answered 105
//   before the 104 (default 1) clock_offset_s  seconds added to the stand-in's
//   clock seed            of the random choice of dropped answers
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace standin {

enum class FaultMode { Normal, DropBefore, DropAfter, Garbage, Unavailable108, Unavailable109, Async };

struct FaultSettings {
    FaultMode mode = FaultMode::Normal;
    int delayMs = 0;
    double dropFraction = 0;
    std::set<std::string> services;
    int times = 0;
    int receiptPolls = 1;
    std::int64_t clockOffset = 0;
    unsigned seed = 1;
};

// Applies one "KEY=VALUE"; throws std::invalid_argument (Portuguese) for an
// unknown key or value.
void applySetting(FaultSettings& settings, const std::string& keyValue);

// What to do with one request.
struct FaultDecision {
    FaultMode mode = FaultMode::Normal;
    int delayMs = 0;
    bool dropAfter = false;  // cut after processing (drop_fraction's pick or mode drop_after)
    int receiptPolls = 1;
    std::int64_t clockOffset = 0;
};

class FaultControl {
public:
    FaultControl(const FaultSettings& base, std::string controlFile);
    FaultDecision decide(const std::string& service);

private:
    void reload();

    FaultSettings base_, current_;
    std::string controlFile_, controlText_;
    int matched_ = 0;
    std::mt19937 random_;
    std::mutex mutex_;
};

}  // namespace standin
