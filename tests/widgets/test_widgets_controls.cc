// Containers, pages, navigator, menu shortcuts, toolbar buttons.
#include "platform/widgets/buttons.h"
#include "platform/widgets/containers.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/edit.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/page_control.h"
#include "support.h"

#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace platform;

namespace {

// The disabling pass must remember that name was already disabled, or the enabling pass would
// switch it on with the others. The inner edit sits two containers deep, inside the scroll box's
// content and then the group, so a walk over direct children alone would miss it.
TEST(SetChildEnabled, ReachesNestedControlsAndKeepsDesignedDisabledOnes) {
    TPanel form;
    auto* edit = new TEdit(&form);
    auto* name = new TEdit(&form);  // designed disabled: only shows a name
    name->setEnabled(false);
    auto* scroll = new TScrollBox(&form);
    auto* group = new TGroupBox("Itens", scroll->content());
    auto* inner = new TEdit(group);
    setChildEnabled(&form, false);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_TRUE(form.isEnabled());  // the container itself stays
    setChildEnabled(&form, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(inner->isEnabled());
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus);
}

TEST(PageControl, ActivePageEnablingAndOnChange) {
    TPageControl pages;
    TTabSheet* list = pages.addPage("Folha de Dados");
    TTabSheet* form = pages.addPage("Formulário");
    int changes = 0;
    pages.OnChange = [&] { ++changes; };
    EXPECT_TRUE(pages.SetActivePage(form));
    EXPECT_EQ(pages.ActivePage(), form);
    EXPECT_EQ(changes, 0);  // code showing a page is not the user switching
    // Goes back to list first, so that form is disabled while hidden. The refused SetActivePage
    // below then returns false and leaves list on show.
    pages.SetActivePage(list);
    form->setEnabled(false);  // disabling the page disables its tab
    EXPECT_FALSE(pages.isTabEnabled(1));
    EXPECT_FALSE(pages.SetActivePage(form));
    EXPECT_EQ(pages.ActivePage(), list);
    form->setEnabled(true);
    EXPECT_TRUE(pages.isTabEnabled(1));
    // The tab bar stands at 0 here, so this is a real change of index; setting the current index
    // again would signal nothing.
    pages.tabBar()->setCurrentIndex(1);  // as a click on the tab does
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_EQ(form->PageControl(), &pages);
}

// Disabling the page on show (as a screen does inside a dataset event) keeps it shown and
// runs no OnChange; the switch comes when the code asks for it.
TEST(PageControl, DisablingThePageShownKeepsItUntilTheCodeSwitches) {
    TPageControl pages;
    TTabSheet* list = pages.addPage("Folha de Dados");
    TTabSheet* form = pages.addPage("Formulário");
    int changes = 0;
    pages.OnChange = [&] { ++changes; };
    // Both ways of disabling a page must behave alike: through the page control and through the
    // page itself. Wrapping the lambdas in std::function gives them one type, which the braced
    // list needs.
    for (const auto& disable : {std::function<void()>([&] { pages.setPageEnabled(list, false); }),
                                std::function<void()>([&] { list->setEnabled(false); })}) {
        // The first round ends with list disabled and form on show, so the second has to restore
        // both before it disables the page again.
        pages.setPageEnabled(list, true);
        ASSERT_TRUE(pages.SetActivePage(list));
        disable();
        // QTabBar by itself moves off a current tab that gets disabled. The active page, the page
        // index and the tab bar's index are therefore checked separately, as one could move
        // without the others.
        EXPECT_EQ(pages.ActivePage(), list);
        EXPECT_EQ(pages.currentIndex(), 0);
        EXPECT_EQ(pages.tabBar()->currentIndex(), 0);
        EXPECT_FALSE(pages.isTabEnabled(0));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(changes, 0);
        EXPECT_TRUE(pages.SetActivePage(form));
        EXPECT_EQ(pages.ActivePage(), form);
        EXPECT_EQ(changes, 0);
    }
    // After the loop form is on show and list is disabled; its tab has to be enabled before a user
    // could choose it.
    pages.setPageEnabled(list, true);
    pages.tabBar()->setCurrentIndex(0);  // the user's switch still runs OnChange once
    EXPECT_EQ(changes, 1);
}

TEST(Navigator, MovesTheCursorAndFollowsIt) {
    auto ds = testsupport::makeDataSet({{"CD", FieldType::Text, 4, "", false, false, ""}}, {{"1"}, {"2"}, {"3"}});
    DataSource source;
    source.setDataSet(ds.get());
    {
        // The inner scope destroys the navigator before the source is detached from the dataset.
        TDBNavigator nav;
        nav.setDataSource(&source);
        // Gives one digit per button in the order First, Prior, Next, Last. On row 1 of 3 that is
        // 0011, on row 3 it is 1100, and on row 2 all four are enabled.
        auto enabled = [&] {
            std::string s;
            for (auto b : {TDBNavigator::Button::First, TDBNavigator::Button::Prior, TDBNavigator::Button::Next,
                           TDBNavigator::Button::Last})
                s += nav.button(b)->isEnabled() ? '1' : '0';
            return s;
        };
        EXPECT_EQ(enabled(), "0011");
        nav.click(TDBNavigator::Button::Last);
        EXPECT_EQ(ds->RecNo(), 3);
        EXPECT_EQ(enabled(), "1100");
        nav.click(TDBNavigator::Button::Prior);
        EXPECT_EQ(ds->RecNo(), 2);
        EXPECT_EQ(enabled(), "1111");
        // Here code moves the cursor instead of a button, so the navigator has to learn of it
        // through the source.
        ds->First();
        EXPECT_EQ(enabled(), "0011");
        EXPECT_EQ(nav.button(TDBNavigator::Button::Next)->focusPolicy(), Qt::NoFocus);
    }
    source.setDataSet(nullptr);
}

TEST(Shortcuts, ClassicValuesMapToQtKeys) {
    // 16460 is 0x4000 + 0x4C: the high part maps to Ctrl and 0x4C is the letter L. In the same way
    // 0x2000 maps to Shift and 0x71 to F2, while 0 means no shortcut.
    EXPECT_EQ(shortCutFromValue(16460), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(shortCutValue(QKeySequence(Qt::CTRL | Qt::Key_L)), 16460);
    EXPECT_EQ(shortCutFromValue(0x2000 | 0x71), QKeySequence(Qt::SHIFT | Qt::Key_F2));
    EXPECT_EQ(shortCutValue(QKeySequence(Qt::Key_Delete)), 0x2E);
    EXPECT_TRUE(shortCutFromValue(0).isEmpty());
}

TEST(Menu, ShortcutTriggersTheItemWithoutMovingTheFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new TEdit(&window);
    layout->addWidget(edit);
    auto* item = new TMenuItem("Filtrar in&voices", &window);
    item->setShortCut(16460);
    item->setHint("Filtrar");
    // Being a child of the window is not enough: Qt matches an action's shortcut only after the
    // action has been added to a widget.
    window.addAction(item);
    int clicks = 0;
    item->OnClick = [&] { ++clicks; };
    edit->setFocus();
    testsupport::showActive(&window);
    // A shortcut of window scope fires only in the active window, which is why showActive comes
    // first.
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(item->ShortCut(), 16460);
    EXPECT_EQ(item->Hint(), "Filtrar");
    // Click on a disabled item must not run OnClick, so the count stays at 1.
    item->setEnabled(false);
    item->Click();
    EXPECT_EQ(clicks, 1);
}

TEST(Menu, DashCaptionIsAPlainSeparatorWithoutText) {
    QMenu menu;
    auto* separator = new TMenuItem("-", &menu);
    menu.addAction(separator);
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_TRUE(separator->text().isEmpty());  // a separator with text is drawn as a section title
    // The caption is kept apart from the text: it still reads as the dash while the text is empty.
    // A new caption then has to undo the separator state as well as set the text.
    EXPECT_EQ(separator->Caption(), "-");
    separator->setCaption("&Filtrar");
    EXPECT_FALSE(separator->isSeparator());
    EXPECT_EQ(separator->text(), QStringLiteral("&Filtrar"));
}

TEST(ToolbarButtons, TakeNoFocusSoTheActiveControlStays) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new TEdit(&window);
    auto* flat = new TButtonFlat(&window);
    flat->setHint("Gerar Nota Fiscal");
    layout->addWidget(edit);
    layout->addWidget(flat);
    QWidget* activeAtClick = nullptr;
    // Read inside the handler because Qt moves the focus on the mouse press, before the release
    // makes the click. A button that accepted click focus would be recorded here instead of edit.
    flat->OnClick = [&] { activeAtClick = ActiveControl(&window); };
    edit->setFocus();
    testsupport::showActive(&window);
    QTest::mouseClick(flat, Qt::LeftButton);
    EXPECT_EQ(activeAtClick, edit);
    EXPECT_EQ(flat->toolTip(), "Gerar Nota Fiscal");
    EXPECT_TRUE(flat->autoRaise());
}

}  // namespace
