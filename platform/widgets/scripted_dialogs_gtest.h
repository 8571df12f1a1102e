// GoogleTest glue for ScriptedDialogs: installs the recorder for the scope of a test and
// turns its failures into test failures. Header-only; include it from tests only.
//
// A test program's main declares one too, after its QApplication: a dialog shown while no
// test has a recorder of its own then fails the running test at once, naming the dialog and
// its text, and is answered as unscripted (OK, No, Cancel, nothing picked) instead of
// waiting, as a real message box would, for a user who never comes.
#pragma once

#include "platform/widgets/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace platform {

class GTestDialogs : public ScriptedDialogs {
public:
    GTestDialogs() : scope_(*this) {
        setFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
    }

private:
    DialogsScope scope_;
};

}  // namespace platform
