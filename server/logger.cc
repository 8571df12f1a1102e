#include "server/logger.h"

#include <google/protobuf/stubs/logging.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_map>

namespace server {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::mutex g_mutex;

// Warnings and errors of one kind are written at most once a second: a storage that is
// down fails every call the same way, and the log must stay readable. A kind is the
// line with its numbers blanked (durations, counts, ports).
constexpr auto kRepeatWindow = std::chrono::seconds(1);
constexpr std::size_t kMaxKinds = 4096;

struct Repeats {
    std::chrono::steady_clock::time_point shown;
    long held = 0;  // lines of the kind not written since `shown`
};
std::unordered_map<std::string, Repeats> g_repeats;  // under g_mutex

std::string kindOf(std::string_view text) {
    std::string kind;
    kind.reserve(text.size());
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) kind += c;
        else if (kind.empty() || kind.back() != '#') kind += '#';
    }
    return kind;
}

// Under g_mutex: whether the line is written now, and how many of its kind it stands for
// besides itself.
bool admit(std::string_view text, long& held) {
    const auto now = std::chrono::steady_clock::now();
    if (g_repeats.size() >= kMaxKinds) g_repeats.clear();
    auto [it, first] = g_repeats.try_emplace(kindOf(text));
    Repeats& r = it->second;
    if (!first && now - r.shown < kRepeatWindow) {
        ++r.held;
        return false;
    }
    held = r.held;
    r = {now, 0};
    return true;
}

const char* levelName(LogLevel l) {
    switch (l) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warning: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    }
    return "?";
}

void protobufHandler(google::protobuf::LogLevel level, const char* /*file*/, int /*line*/, const std::string& msg) {
    logLine(level >= google::protobuf::LOGLEVEL_ERROR ? LogLevel::Error : LogLevel::Warning, "protobuf: " + msg);
}

}  // namespace

// Matching is case-sensitive, and `out` keeps its value when the result is false.
bool parseLogLevel(std::string_view text, LogLevel& out) {
    if (text == "error") out = LogLevel::Error;
    else if (text == "warning" || text == "warn") out = LogLevel::Warning;
    else if (text == "info") out = LogLevel::Info;
    else if (text == "debug") out = LogLevel::Debug;
    else return false;
    return true;
}

void setLogLevel(LogLevel level) { g_level = static_cast<int>(level); }
LogLevel logLevel() { return static_cast<LogLevel>(g_level.load()); }

void logLine(LogLevel level, std::string_view text) {
    if (static_cast<int>(level) > g_level.load()) return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    std::lock_guard lock(g_mutex);
    long held = 0;
    if (level <= LogLevel::Warning && !admit(text, held)) return;
    std::fprintf(stderr, "%s %s %.*s", stamp, levelName(level), static_cast<int>(text.size()), text.data());
    if (held > 0) std::fprintf(stderr, " (repetida mais %ld vezes desde a linha anterior)", held);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void installProtobufLogHandler() { google::protobuf::SetLogHandler(protobufHandler); }

}  // namespace server
