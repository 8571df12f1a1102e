// Loads the module library at run time and drives its package entries: Initialize once,
// IniProc whenever the user asks for the screen, Finalize at exit. The library is never
// unloaded while a form it created lives.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

struct PackageInfoTable;

namespace app {

class ModuleLoader {
public:
    explicit ModuleLoader(QString path);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Loads the library and resolves Initialize, Finalize, GetPackageInfoTable and IniProc;
    // raises platform::Error naming what is missing. Then runs Initialize.
    void load();
    bool loaded() const { return initialized_; }
    const QString& path() const { return path_; }

    // Unit names of the package's unit table, in initialization order.
    QStringList unitNames() const;

    // Asks the module for its screen (IniProc). Raises when the module is not loaded.
    void iniProc();

    // Runs Finalize once (after the module's windows are gone) and unloads the library
    // when no form it created still lives. Returns whether the library was unloaded.
    bool finalize();

private:
    QString path_;
    QLibrary library_;
    void (*initialize_)() = nullptr;
    void (*finalize_)() = nullptr;
    const PackageInfoTable* (*getPackageInfoTable_)() = nullptr;
    void (*iniProc_)() = nullptr;
    bool initialized_ = false;
};

// The module library next to the host: <bin>/../lib/libcot06000.so.
QString defaultModulePath();

}  // namespace app
