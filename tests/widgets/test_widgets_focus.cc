// The focus layer: enter/exit order through nested containers, refused exits, handlers
// that move the focus, the active control, the guard on focus changes and clicks.
#include "platform/data/errors.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/containers.h"
#include "platform/widgets/edit.h"
#include "platform/widgets/focus.h"
#include "platform/widgets/menu.h"
#include "support.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;
using testsupport::EventLog;

namespace {

// Window: panA { edtA1, edtA2 }, panB { grpB { edtB1 } }, edtC, button.
class FocusForm : public testing::Test {
protected:
    // Creation order sets the Tab order: A1, A2, B1, C, button. The panels and the group box take
    // no focus themselves, but their enter and exit events fire as the focus crosses their
    // borders.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        panA = new TPanel(window.get());
        auto* la = new QVBoxLayout(panA);
        edtA1 = new TEdit(panA);
        edtA2 = new TEdit(panA);
        la->addWidget(edtA1);
        la->addWidget(edtA2);
        panB = new TPanel(window.get());
        auto* lb = new QVBoxLayout(panB);
        grpB = new TGroupBox("Grupo", panB);
        auto* lg = new QVBoxLayout(grpB);
        edtB1 = new TEdit(grpB);
        lg->addWidget(edtB1);
        lb->addWidget(grpB);
        edtC = new TEdit(window.get());
        button = new TButton(window.get());
        layout->addWidget(panA);
        layout->addWidget(panB);
        layout->addWidget(edtC);
        layout->addWidget(button);
        track(panA, "panA");
        track(edtA1, "A1");
        track(edtA2, "A2");
        track(panB, "panB");
        track(grpB, "grpB");
        track(edtB1, "B1");
        track(edtC, "C");
        track(button, "botão");
        edtA1->setFocus();
        testsupport::showActive(window.get());
        // Showing the window already brings the focus to A1. Clearing the log leaves each test
        // with the events of its own moves.
        log.clear();
    }

    // The name is captured by value because the handlers outlive this call. They sit in the same
    // slots as the controls' own OnEnter and OnExit, so a test that assigns edtA1->OnExit replaces
    // the logging one and has to log "exit A1" itself.
    void track(QWidget* w, const std::string& name) {
        FocusEvents& fe = focusEvents(w);
        fe.OnEnter = [this, name] { log.add("enter " + name); };
        fe.OnExit = [this, name] { log.add("exit " + name); };
    }

    GTestDialogs dialogs;
    EventLog log;
    // Declared after log and so destroyed before it: the handlers of the controls refer to the log
    // through the fixture.
    std::unique_ptr<QWidget> window;
    TPanel *panA = nullptr, *panB = nullptr;
    TGroupBox* grpB = nullptr;
    TEdit *edtA1 = nullptr, *edtA2 = nullptr, *edtB1 = nullptr, *edtC = nullptr;
    TButton* button = nullptr;
};

// The steps are chained, each starting from the focus the previous one left, so their order
// matters. Exits run from the inside out and enters from the outside in, skipping containers that
// hold both controls: A2 to B1 leaves A2 and panA, then enters panB, grpB and B1, while A1 to A2
// doesn't touch panA. In the last step A2 is disabled while focused and gets no exit of its own,
// but its panel does.
TEST_F(FocusForm, EnterExitOrderTable) {
    struct Step {
        const char* how;
        std::function<void()> act;
        QWidget* focus;
        const char* events;
    };
    const std::vector<Step> steps = {
        {"Tab inside a panel", [] { testsupport::key(Qt::Key_Tab); }, edtA2, "exit A1, enter A2"},
        {"Tab into nested containers", [] { testsupport::key(Qt::Key_Tab); }, edtB1,
         "exit A2, exit panA, enter panB, enter grpB, enter B1"},
        {"Tab out of nested containers", [] { testsupport::key(Qt::Key_Tab); }, edtC,
         "exit B1, exit grpB, exit panB, enter C"},
        {"Shift+Tab back into them", [] { testsupport::key(Qt::Key_Tab, Qt::ShiftModifier); }, edtB1,
         "exit C, enter panB, enter grpB, enter B1"},
        {"mouse from nested to another panel", [this] { QTest::mouseClick(edtA1, Qt::LeftButton); }, edtA1,
         "exit B1, exit grpB, exit panB, enter panA, enter A1"},
        {"code moving within the same panel", [this] { edtA2->setFocus(); }, edtA2, "exit A1, enter A2"},
        // Nothing to refuse: a disabled control cannot keep the focus.
        {"the panel's controls disabled under the focus", [this] { setChildEnabled(panA, false); }, edtB1,
         "exit panA, enter panB, enter grpB, enter B1"},
    };
    for (const Step& s : steps) {
        log.clear();
        s.act();
        EXPECT_EQ(QApplication::focusWidget(), s.focus) << s.how;
        EXPECT_EQ(log.joined(), s.events) << s.how;
    }
}

TEST_F(FocusForm, HandlersSeeTheNewControlAsActive) {
    QWidget* activeInExit = nullptr;
    QWidget* focusInEnter = nullptr;
    // By the time A1's exit runs, B1 already counts as the active control. Refusing an exit
    // therefore means bringing the focus back, not holding it in place.
    edtA1->OnExit = [&] { activeInExit = ActiveControl(edtA1); };
    panB->OnEnter = [&] { focusInEnter = QApplication::focusWidget(); };
    edtB1->setFocus();
    EXPECT_EQ(activeInExit, edtB1);
    EXPECT_EQ(focusInEnter, edtB1);
}

TEST_F(FocusForm, RaisingExitRefusesTheChangeAndShowsTheError) {
    edtA1->OnExit = [this] {
        log.add("exit A1");
        throw Error("Filial deve ser informada.");
    };
    // The expected message is registered before the key, because the error is shown while the key
    // is being handled.
    dialogs.expectError("Filial deve ser informada.");
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_EQ(log.joined(), "exit A1");  // no enter ran
    // The next change runs the exit again, from the same place.
    edtA1->OnExit = [this] { log.add("exit A1 again"); };
    log.clear();
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edtA2);
    EXPECT_EQ(log.joined(), "exit A1 again, enter A2");
}

TEST_F(FocusForm, SilentAbortRefusesWithoutMessage) {
    edtA1->OnExit = [] { throw Abort(); };
    QTest::mouseClick(edtC, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_TRUE(dialogs.log().empty());
}

TEST_F(FocusForm, RefusedFocusChangeEatsTheClick) {
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    edtA1->OnExit = [] { throw Abort(); };
    // The press is what moves the focus. Once A1 refuses, the rest of the click must not reach
    // OnClick, or the button would act on a value that has just been rejected.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_EQ(clicks, 0);
    // The same click without the refusing handler counts once, which shows that the refusal alone
    // stopped the first one.
    edtA1->OnExit = nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(QApplication::focusWidget(), button);
}

// A1 and panA have already run their exits when panB refuses. The focus returns to A1 without new
// enter events, and grpB and B1, further in, are never entered.
TEST_F(FocusForm, RaisingEnterRefusesToo) {
    panB->OnEnter = [this] {
        log.add("enter panB");
        throw Abort();
    };
    edtB1->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_EQ(log.joined(), "exit A1, exit panA, enter panB");
}

TEST_F(FocusForm, HandlerThatMovesTheFocusAndRaisesLeavesItThere) {
    // A check on entering panB fails and puts the user in C, as a failing check would.
    panB->OnEnter = [this] {
        log.add("enter panB");
        edtC->setFocus();
        throw Abort();
    };
    // panB was entered before its handler moved the focus, so it gets an exit. grpB and B1 were
    // not reached and get none. The Abort that follows doesn't pull the focus back to A1, because
    // the handler has already placed it in C.
    edtB1->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), edtC);
    EXPECT_EQ(log.joined(), "exit A1, exit panA, enter panB, exit panB, enter C");
}

TEST_F(FocusForm, ExitHandlerMovingTheFocusBackIsARefusalWithoutEvents) {
    edtA1->OnExit = [this] {
        log.add("exit A1");
        // The focus returns to the control whose exit is still running. That exit never completed,
        // so A1 gets no enter, and B1 and its containers see nothing.
        edtA1->setFocus();
        throw Abort();
    };
    edtB1->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_EQ(log.joined(), "exit A1");
}

TEST_F(FocusForm, HandlerMayRedirectWithoutRaising) {
    edtA2->OnEnter = [this] {
        log.add("enter A2");
        // Without an exception the redirect is an ordinary move: A2 was entered, so it is exited,
        // and panA follows because C lies outside it.
        edtC->setFocus();
    };
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edtC);
    EXPECT_EQ(log.joined(), "exit A1, enter A2, exit A2, exit panA, enter C");
}

TEST_F(FocusForm, OtherWindowsFireNothing) {
    QWidget other;
    auto* otherEdit = new TEdit(&other);
    (void)otherEdit;
    testsupport::showActive(&other);
    window->activateWindow();
    // Activation is asynchronous, so the focus can be checked only once the window is active
    // again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_EQ(log.joined(), "");
}

// A failing exit check shows its message in a box of its own window. When the form's window
// comes back, Qt may land the focus on another control (an MDI child repeats the Tab that
// last entered it; simulated here by a focus set while the window is away): the focus goes
// back to the control being checked, and its check does not run again.
TEST_F(FocusForm, ComingBackFromAMessageBoxRunsNoCheckAgain) {
    edtA1->OnExit = [this] {
        log.add("exit A1");
        // Acts like a failing check that sends the user to the offending control before it aborts.
        moveFocus(edtA1);
        throw Abort();
    };
    testsupport::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), edtA1);
    QWidget box;  // the failure's message box, from which the user comes back
    // Gives the box a control that can take the focus away from the form. The box owns it.
    new TEdit(&box);
    testsupport::showActive(&box);
    // In an inactive window Qt only remembers this as the control to focus on activation, so it
    // takes effect when the window comes back.
    edtA2->setFocus();  // where Qt would land
    box.hide();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Lets any work queued by the activation finish before the focus and the log are read.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edtA1);
    EXPECT_EQ(log.joined(), "exit A1");
    // Leaving again checks again, once.
    edtA1->OnExit = [this] { log.add("exit A1 again"); };
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edtA2);
    EXPECT_EQ(log.joined(), "exit A1, exit A1 again, enter A2");
}

// A control asked for while the window is away (a failed post's field) is where the focus
// goes when it comes back, with the exits and enters of that move.
TEST_F(FocusForm, FocusAskedForWhileAwayIsWhereTheWindowComesBack) {
    QWidget box;
    new TEdit(&box);
    testsupport::showActive(&box);
    // This request goes through moveFocus and is honoured on return, unlike the plain setFocus
    // made while away in the test above. The move's events are due in full: C lies outside panA,
    // so the panel is exited too.
    moveFocus(edtC);
    box.hide();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edtC);
    EXPECT_EQ(log.joined(), "exit A1, exit panA, enter C");
}

TEST_F(FocusForm, CanFocusNeedsEnabledShownAndFocusable) {
    EXPECT_TRUE(CanFocus(edtB1));
    // Only the ancestor is disabled, and B1 must still be refused. The panel is enabled again
    // before grpB is hidden, so each condition is tested alone.
    panB->setEnabled(false);
    EXPECT_FALSE(CanFocus(edtB1));
    panB->setEnabled(true);
    grpB->hide();
    EXPECT_FALSE(CanFocus(edtB1));
    // panA is enabled and visible here, which leaves its lack of a focus policy as the only
    // reason.
    EXPECT_FALSE(CanFocus(panA));  // a panel takes no focus itself
}

TEST(MdiForms, MovingBetweenFormsFiresNothingAndEachKeepsItsActiveControl) {
    QMdiArea area;
    auto makeForm = [&](TEdit*& a, TEdit*& b) {
        auto* form = new QWidget;
        auto* l = new QVBoxLayout(form);
        a = new TEdit(form);
        b = new TEdit(form);
        l->addWidget(a);
        l->addWidget(b);
        // The area wraps the form in a subwindow that takes ownership, so the form is never
        // deleted by hand.
        area.addSubWindow(form)->show();
        return form;
    };
    TEdit *a1, *b1, *a2, *b2;
    QWidget* form1 = makeForm(a1, b1);
    QWidget* form2 = makeForm(a2, b2);
    EventLog log;
    for (auto [w, name] : {std::pair<TEdit*, const char*>{a1, "a1"}, {b1, "b1"}, {a2, "a2"}, {b2, "b2"}}) {
        const std::string n = name;
        w->OnEnter = [&log, n] { log.add("enter " + n); };
        w->OnExit = [&log, n] { log.add("exit " + n); };
    }
    testsupport::showActive(&area);
    // Makes b1 the active control of form 1 and then b2 that of form 2, which is the state the
    // move below starts from.
    b1->setFocus();
    b2->setFocus();
    log.clear();
    a1->setFocus();  // back into form 1, on another control
    // The focus comes from b2, yet b2 gets no exit, since form 2 keeps it as its active control.
    // Within form 1 the move runs from the remembered b1 to a1, and those are the events that
    // fire.
    EXPECT_EQ(log.joined(), "exit b1, enter a1");
    EXPECT_EQ(ActiveControl(form1), a1);
    EXPECT_EQ(ActiveControl(form2), b2);
}

// A check in an exit handler could otherwise refuse or show a message while its form is being
// closed.
TEST(MdiForms, ClosingAFormRunsNoExitOfItsControls) {
    QMdiArea area;
    auto* form = new QWidget;
    auto* l = new QVBoxLayout(form);
    auto* a = new TEdit(form);
    auto* b = new TEdit(form);
    l->addWidget(a);
    l->addWidget(b);
    QMdiSubWindow* sub = area.addSubWindow(form);
    sub->show();
    EventLog log;
    a->OnExit = [&log] { log.add("exit a"); };
    b->OnEnter = [&log] { log.add("enter b"); };
    testsupport::showActive(&area);
    a->setFocus();
    // An empty log proves something only if the focus really was in the form, hence the assertion.
    ASSERT_EQ(QApplication::focusWidget(), a);
    sub->close();
    EXPECT_EQ(log.joined(), "");
}

// guard returns true only when the call finishes normally. Abort gives false and shows nothing,
// DataError shows its own text, and the thrown int carries no message, so the general "Erro
// inesperado." is shown.
TEST(Guard, AbortIsSilentAndOtherFailuresReachTheHandler) {
    std::vector<std::string> shown;
    const ErrorHandler previous = setErrorHandler([&](const std::string& m) { shown.push_back(m); });
    EXPECT_FALSE(guard([] { throw Abort(); }));
    EXPECT_FALSE(guard([] { throw DataError("Campo inexistente"); }));
    EXPECT_FALSE(guard([] { throw 42; }));
    EXPECT_TRUE(guard([] {}));
    // The installed handler refers to the local vector, so the previous one is put back before the
    // test ends.
    setErrorHandler(previous);
    EXPECT_EQ(shown, (std::vector<std::string>{"Campo inexistente", "Erro inesperado."}));
}

TEST(Guard, ClicksAndMenuItemsRunThroughIt) {
    GTestDialogs dialogs;
    // Three actions raise but two messages are expected: the Abort from the push button adds none.
    dialogs.expectError("falhou no botão").expectError("falhou no menu");
    TSpeedButton speed;
    speed.OnClick = [] { throw Error("falhou no botão"); };
    speed.click();  // as Qt delivers it: the exception must not escape
    TButton push;
    push.OnClick = [] { throw Abort(); };
    push.click();
    TMenuItem item("&Filtrar", nullptr);
    item.OnClick = [] { throw Error("falhou no menu"); };
    item.trigger();
}

}  // namespace
