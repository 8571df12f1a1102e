// A module library that lacks IniProc.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
FAKE_EXPORT void Initialize() {}
FAKE_EXPORT void Finalize() {}
FAKE_EXPORT const void* GetPackageInfoTable() { return nullptr; }
