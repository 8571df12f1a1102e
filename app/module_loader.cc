/*
 * Binds four entry points of a shared library to function pointers and tracks whether the module
 * is running. load() must succeed before iniProc() can be called. finalize() ends that state, and
 * initialized_ is the flag all three go by.
 */
#include "app/module_loader.h"

#include "host/application.h"
#include "package/package_info.h"
#include "platform/data/errors.h"

#include <QCoreApplication>
#include <QDir>

namespace app {

ModuleLoader::ModuleLoader(QString path) : path_(std::move(path)), library_(path_) {}

ModuleLoader::~ModuleLoader() = default;  // QLibrary does not unload on destruction

QString defaultModulePath() {
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib"))
        .absoluteFilePath(QStringLiteral("libcot06000.so"));
}

void ModuleLoader::load() {
    if (initialized_) return;
    // Resolve symbols when loading so a broken module fails here, not mid-call.
    library_.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library_.load())
        throw platform::Error("Não foi possível carregar o módulo " + path_.toStdString() + ": " +
                              library_.errorString().toStdString());
    auto resolve = [this](const char* name) {
        QFunctionPointer f = library_.resolve(name);
        if (!f) throw platform::Error("O módulo " + path_.toStdString() + " não exporta " + name + ".");
        return f;
    };
    // All four entries are resolved before Initialize is called, so a library that lacks one is
    // refused without its package having been initialized.
    initialize_ = reinterpret_cast<void (*)()>(resolve("Initialize"));
    finalize_ = reinterpret_cast<void (*)()>(resolve("Finalize"));
    getPackageInfoTable_ = reinterpret_cast<const PackageInfoTable* (*)()>(resolve("GetPackageInfoTable"));
    iniProc_ = reinterpret_cast<void (*)()>(resolve("IniProc"));
    initialize_();
    // Set only after Initialize returns: if it throws, loaded() stays false and finalize() does
    // nothing.
    initialized_ = true;
}

QStringList ModuleLoader::unitNames() const {
    QStringList names;
    if (!getPackageInfoTable_) return names;
    const PackageInfoTable* table = getPackageInfoTable_();
    for (int i = 0; table && i < table->unitCount; ++i)
        names << QString::fromUtf8(table->units[i].name ? table->units[i].name : "");
    return names;
}

void ModuleLoader::iniProc() {
    if (!initialized_) throw platform::Error("O módulo " + path_.toStdString() + " não está carregado.");
    iniProc_();
}

// A second call returns false at once. initialized_ is cleared before the check for live forms, so
// when the library is kept for their sake, a later call does not try the unload again.
bool ModuleLoader::finalize() {
    if (!initialized_) return false;
    finalize_();
    initialized_ = false;
    if (host::Application::LiveForms() > 0) return false;  // its code still runs them
    return library_.unload();
}

}  // namespace app
