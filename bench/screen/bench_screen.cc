// bench_screen: the invoice screen on the demo data, offscreen, in one run. Add a subject
// by adding its routine to screen_benches.h and to the list below.
#include "bench/screen/screen_benches.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        if (argc == 4 && std::string(argv[1]) == "--filter-memory")
            return benchscreen::filterMemoryRun(std::stoi(argv[2]), argv[3]);
        benchscreen::ScreenEnv env;
        for (auto* bench : {&benchscreen::benchRecompute, &benchscreen::benchFilter,
                             &benchscreen::benchMoveAndConfirm, &benchscreen::benchJournal}) bench(env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screen: %s\n", e.what());
        return 1;
    }
    return 0;
}
