// widgets_demo [--screenshot DIR]: shows the demo form; with --screenshot, writes
// list.png and form.png of its two pages into DIR and exits.
#include "demo_form.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::installFocusLayer();
    DemoForm form;
    form.show();
    const QStringList args = app.arguments();
    const int at = static_cast<int>(args.indexOf(QStringLiteral("--screenshot")));
    if (at >= 0 && at + 1 < args.size()) {
        const QString& dir = args.at(at + 1);
        QDir().mkpath(dir);
        QTimer::singleShot(200, &form, [&form, dir] {
            form.grab().save(dir + QStringLiteral("/list.png"));
            form.pages()->SetActivePage(form.formPage());
            QTimer::singleShot(200, &form, [&form, dir] {
                form.grab().save(dir + QStringLiteral("/form.png"));
                QApplication::quit();
            });
        });
    }
    return app.exec();
}
