// bench_screen: the invoice screen on the demo data, offscreen, in one run; `bench_screen
// NAME...` runs only the subjects named (recompute, filter, move, journal), as a profile of
// one of them wants. Add a subject by adding its routine to screen_benches.h and to the
// list below.
#include "bench/screen/screen_benches.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        if (argc == 4 && std::string(argv[1]) == "--filter-memory")
            return benchscreen::filterMemoryRun(std::stoi(argv[2]), argv[3]);
        const std::vector<std::pair<std::string, void (*)(benchscreen::ScreenEnv&)>> subjects =
            {{"recompute", &benchscreen::benchRecompute},
             {"filter", &benchscreen::benchFilter},
             {"move", &benchscreen::benchMoveAndConfirm},
             {"journal", &benchscreen::benchJournal}};
        const std::set<std::string> named(argv + 1, argv + argc);
        for (const std::string& name : named)
            if (std::none_of(subjects.begin(), subjects.end(), [&](const auto& s) { return s.first == name; }))
                throw std::runtime_error("no subject named " + name);
        benchscreen::ScreenEnv env;
        for (const auto& [name, bench] : subjects)
            if (named.empty() || named.count(name)) bench(env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screen: %s\n", e.what());
        return 1;
    }
    return 0;
}
