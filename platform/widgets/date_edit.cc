/*
 * Implements a masked date edit with a drop-down calendar, and a variant bound to a dataset field.
 * The shown text is the only record of the date: parseDateText reads it again whenever the date,
 * its validity or the colour is needed, and tells apart empty, valid and invalid. Typing and
 * calendar picks both ask beginChange first and report through dateChanged afterwards. SetDate
 * raises settingText_ while it writes, so that loading a value does not pass for a user's change.
 * The bound variant loads the field in display and hands the text back in commitText.
 */
#include "platform/widgets/date_edit.h"

#include "platform/data/errors.h"
#include "platform/data/scoped_value.h"
#include "platform/widgets/field_text.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDate>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {
namespace {

// Each 9 takes a digit, the slashes are fixed, and the character after the semicolon is the blank,
// so an empty edit displays __/__/____.
constexpr const char* kDateMask = "99/99/9999;_";
const QColor kValidDateColour(0, 0, 255);

QDate toQDate(Date d) {
    int y = 0, m = 0, day = 0;
    splitDate(d, y, m, day);
    return QDate(y, m, day);
}

Date fromQDate(const QDate& d) { return makeDate(d.year(), d.month(), d.day()); }

}  // namespace

// The list starts with Sunday and must stay in step with the calendar's first day of the week, as
// the popup places the names by position.
QStringList weekdayNames() {
    return {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"), QStringLiteral("Quarta"),
            QStringLiteral("Quinta"),  QStringLiteral("Sexta"),   QStringLiteral("Sábado")};
}

DateText parseDateText(const QString& text) {
    DateText out;
    bool anyDigit = false;
    // Blanks and slashes alone mean no date, which is valid. One digit is enough to make it an
    // attempt at a date: 1_/__/____ goes on and is found invalid.
    for (QChar c : text)
        if (c.isDigit()) anyDigit = true;
    if (!anyDigit) return out;
    out.valid = false;
    const QString t = text.trimmed();
    // The length is tested first, so that the fixed positions read here and below exist.
    if (t.size() != 10 || t.at(2) != u'/' || t.at(5) != u'/') return out;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!t.at(i).isDigit()) return out;
    // 25/12/2024 gives year 2024 from position 6, month 12 from position 3 and day 25 from the
    // start. 31/02/2024 passes the format tests but is refused by isValid.
    const QDate d(t.mid(6, 4).toInt(), t.mid(3, 2).toInt(), t.left(2).toInt());
    if (!d.isValid() || d.year() < 1) return out;
    out.date = fromQDate(d);
    out.valid = true;
    return out;
}

// The calendar: weekday names of our own above a Qt calendar (Qt's header would use the
// locale's abbreviations).
class TDateEditPlus::Popup : public QFrame {
public:
    explicit Popup(TDateEditPlus* owner) : QFrame(owner, Qt::Popup), owner_(owner) {
        setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
        calendar_ = new QCalendarWidget(this);
        calendar_->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        calendar_->setFirstDayOfWeek(Qt::Sunday);
        calendar_->setGridVisible(true);
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar_->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
        auto* header = new QWidget(this);
        auto* grid = new QGridLayout(header);
        grid->setContentsMargins(0, 2, 0, 2);
        grid->setSpacing(0);
        const QStringList names = weekdayNames();
        for (int i = 0; i < names.size(); ++i) {
            auto* label = new QLabel(names.at(i), header);
            label->setAlignment(Qt::AlignCenter);
            // All seven labels get the same minimum width, so the names spread evenly over the
            // calendar's columns.
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("Segunda")) + 8);
            grid->addWidget(label, 0, i);
            headers_ << label;
        }
        layout->addWidget(header);
        layout->addWidget(calendar_);
        // The navigation bar belongs above the names: move the names below it.
        if (QWidget* nav = calendar_->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
            // The bar is found by Qt's internal object name. If a Qt build names it otherwise, it
            // simply stays inside the calendar, below the names.
            nav->setParent(this);
            layout->insertWidget(0, nav);
        }
        // clicked serves the mouse, activated the Enter key.
        connect(calendar_, &QCalendarWidget::clicked, this, &Popup::pick);
        connect(calendar_, &QCalendarWidget::activated, this, &Popup::pick);
    }

    QCalendarWidget* calendar() const { return calendar_; }
    const QList<QLabel*>& headers() const { return headers_; }

private:
    void pick(const QDate& d) {
        hide();
        // The popup is already hidden at this point, so a refused change just closes it and keeps
        // the old date.
        if (!owner_->beginChange()) return;
        owner_->SetDate(fromQDate(d));
        // setText does not emit textEdited, so a pick has to report itself. It must do so after
        // SetDate has returned, since the bound variant ignores dateChanged while settingText_ is
        // raised.
        owner_->dateChanged();
        owner_->setFocus(Qt::PopupFocusReason);
    }

    TDateEditPlus* owner_;
    QCalendarWidget* calendar_;
    QList<QLabel*> headers_;
};

TDateEditPlus::TDateEditPlus(QWidget* parent) : QLineEdit(parent) {
    installFocusLayer();
    setInputMask(QString::fromLatin1(kDateMask));
    QAction* open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setToolTip(QStringLiteral("Calendário (Alt+Seta para baixo)"));
    connect(open, &QAction::triggered, this, [this] { guard([this] { showCalendar(); }); });
    // textEdited comes from the user's editing alone, textChanged from setText too. Hence the
    // first reports a change, while the second merely keeps the colour right.
    connect(this, &QLineEdit::textEdited, this, [this] { onTextEdited(); });
    connect(this, &QLineEdit::textChanged, this, [this] { updateColour(); });
    updateColour();
}

TDateEditPlus::~TDateEditPlus() = default;

std::optional<Date> TDateEditPlus::GetDate() const {
    // Invalid text raises here, so an empty result can only mean that no date was entered.
    CheckValidDate();
    return parseDateText(displayText()).date;
}

// The date already shown is not set again: setting a masked text repaints the edit.
void TDateEditPlus::SetDate(std::optional<Date> d) {
    const DateText shown = parseDateText(displayText());
    // The validity test matters when clearing: a half-typed 1_/__/____ parses to no date, which
    // equals an empty d, and without the test its digits would stay in the edit.
    if (!shown.valid || shown.date != d) {
        ScopedValue setting(settingText_, true);
        setText(d ? QString::fromStdString(formatDate(*d)) : QString());
    }
    updateColour();
}

void TDateEditPlus::CheckValidDate() const {
    if (parseDateText(displayText()).valid) return;
    throw Error("\"" + displayText().toStdString() + "\" não é uma data válida. Informe a data no formato dd/mm/aaaa.");
}

// An empty edit yields an empty string instead of the mask's blanks; an invalid date is returned
// as it stands, blanks included.
std::string TDateEditPlus::Text() const { return isEmptyDate() ? std::string() : displayText().toStdString(); }

bool TDateEditPlus::isEmptyDate() const {
    const DateText t = parseDateText(displayText());
    return t.valid && !t.date;
}

bool TDateEditPlus::hasValidDate() const {
    const DateText t = parseDateText(displayText());
    return t.valid && t.date;
}

void TDateEditPlus::updateColour() {
    QPalette p = palette();
    // The normal colour comes from the parent, because the edit's own palette may already hold the
    // blue of a valid date.
    const QColor normal =
        parentWidget() ? parentWidget()->palette().color(QPalette::Text) : QPalette().color(QPalette::Text);
    const QColor wanted = hasValidDate() ? kValidDateColour : normal;
    if (p.color(QPalette::Text) == wanted) return;
    // The disabled group is left out, so a disabled edit keeps its usual greyed text.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) p.setColor(g, QPalette::Text, wanted);
    setPalette(p);
}

void TDateEditPlus::showCalendar() {
    if (!isEnabled() || isReadOnly()) return;
    // Created on first use and then kept; as a child of the edit it is destroyed with it.
    if (!popup_) popup_ = new Popup(this);
    const DateText t = parseDateText(displayText());
    // The date is set only for valid text, so an empty or an invalid edit opens the calendar on
    // today.
    popup_->calendar()->setSelectedDate(t.date ? toQDate(*t.date) : QDate::currentDate());
    popup_->adjustSize();
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    popup_->calendar()->setFocus(Qt::PopupFocusReason);
}

QCalendarWidget* TDateEditPlus::calendar() const {
    return popup_ && popup_->isVisible() ? popup_->calendar() : nullptr;
}

void TDateEditPlus::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) || e->key() == Qt::Key_F4) {
        guard([this] { showCalendar(); });
        e->accept();
        return;
    }
    // A key that would alter the text needs beginChange to agree first; on refusal it is swallowed
    // and the text stays. Read-only is tested before that, so no change is begun for an edit that
    // cannot take one.
    if (keyChangesText(e) && !isReadOnly() && !beginChange()) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// A click into an empty date starts typing at the day, wherever it landed.
void TDateEditPlus::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    if (isEmptyDate() && !hasSelectedText()) setCursorPosition(0);
}

void TDateEditPlus::onTextEdited() {
    if (settingText_) return;
    dateChanged();
    updateColour();
}

// ---------------------------------------------------------------------------------------

TDBDateEditPlus::TDBDateEditPlus(QWidget* parent) : TDateEditPlus(parent), FieldLink(this) { setReadOnly(true); }

TDBDateEditPlus::~TDBDateEditPlus() = default;

void TDBDateEditPlus::display(Field* f) {
    // The field is read only with a current row and a value that is not null; otherwise the edit
    // is emptied, which also removes the previous record's date.
    if (f && hasCurrentRow(f->DataSet()) && !f->IsNull()) SetDate(f->AsDate());
    else SetDate(std::nullopt);
}

// The date in the field's own text form ("" = no date); an invalid text raises.
std::string TDBDateEditPlus::commitText() const {
    const DateText t = parseDateText(displayText());
    // CheckValidDate parses the same text and throws, so the return below is reached with a valid
    // or empty date.
    if (!t.valid) CheckValidDate();
    return t.date ? formatDate(*t.date) : std::string();
}

// Without a field the edit is read-only too, which also keeps the calendar from opening.
void TDBDateEditPlus::applyLimits() { setReadOnly(!field() || field()->def().readOnly); }

void TDBDateEditPlus::dateChanged() {
    if (!settingText_) markModified();
}

void TDBDateEditPlus::beforeExit() { updateRecord(); }

void TDBDateEditPlus::keyPressEvent(QKeyEvent* e) {
    // Escape is consumed only when there is a change to undo. Otherwise it takes the normal path
    // through the base class, so a second press can reach whatever else handles it.
    if (e->key() == Qt::Key_Escape && modified()) {
        reset();
        e->accept();
        return;
    }
    TDateEditPlus::keyPressEvent(e);
}

}  // namespace platform
