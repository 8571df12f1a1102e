// bench_screen: the invoice screen on the demo data, offscreen, in one run. Add a subject
// by adding its routine to screen_benches.h and to the list below.
#include "bench/screen/screen_benches.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        benchscreen::ScreenEnv env;
        for (auto* bench : {&benchscreen::benchRecompute}) bench(env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screen: %s\n", e.what());
        return 1;
    }
    return 0;
}
