// GoogleTest glue for ScriptedDialogs: installs the recorder for the scope of a test and
// turns its failures into test failures. Header-only; include it from tests only.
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
