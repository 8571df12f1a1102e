#include "host/showavi.h"

#include "platform/widgets/scripted_dialogs_gtest.h"

#include <gtest/gtest.h>

namespace {

using platform::ScriptedDialogs;

// What the animation shows after each step: its kind and caption, or nothing.
std::string lastShown(const ScriptedDialogs& d) {
    const ScriptedDialogs::Record& r = d.log().back();
    if (r.step == ScriptedDialogs::Step::HideBusy) return "-";
    return std::to_string(r.busyKind) + " " + r.text;
}

}  // namespace

// A call made inside another one's animation (a post's GetMax inside a longer command)
// must not take the outer animation away, and the outer one comes back with its caption.
TEST(Showavi, NestedAnimationsKeepTheOuterOneUntilItEnds) {
    platform::GTestDialogs dialogs;
    using namespace host::Showavi;
    ActiveShowAvi(nullptr, AviServer, "Gerando...");
    EXPECT_EQ(lastShown(dialogs), "1 Gerando...");
    ActiveShowAvi(nullptr, AviRecord);
    EXPECT_EQ(lastShown(dialogs), "6 ");
    DeactiveShowAvi();
    EXPECT_TRUE(ShowAviActive());
    EXPECT_TRUE(dialogs.busyShown());
    EXPECT_EQ(lastShown(dialogs), "1 Gerando...");
    DeactiveShowAvi();
    EXPECT_FALSE(ShowAviActive());
    EXPECT_FALSE(dialogs.busyShown());
    EXPECT_EQ(lastShown(dialogs), "-");
    const std::size_t steps = dialogs.log().size();
    DeactiveShowAvi();  // none shown: nothing happens
    EXPECT_EQ(dialogs.log().size(), steps);
}
