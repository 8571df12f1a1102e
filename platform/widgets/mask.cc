#include "platform/widgets/mask.h"

#include "platform/data/errors.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <set>
#include <unordered_map>

namespace platform {
namespace {

struct ParsedMask {
    QString qtMask;  // without sections
    bool storeLiterals = true;
    QChar blank = u' ';
};

// Splits at unescaped ';'.
ParsedMask parse(std::string_view maskText) {
    const QString mask = QString::fromUtf8(maskText.data(), static_cast<qsizetype>(maskText.size()));
    QStringList sections;
    QString current;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == u'\\' && i + 1 < mask.size()) {
            current += c;
            current += mask.at(++i);
        } else if (c == u';') {
            sections << current;
            current.clear();
        } else {
            current += c;
        }
    }
    sections << current;
    ParsedMask out;
    out.qtMask = sections.value(0);
    if (sections.size() == 2) {
        const QString& s = sections.at(1);
        if (s == u"0" || s == u"1") out.storeLiterals = s == u"1";
        else if (!s.isEmpty()) out.blank = s.at(0);
    } else if (sections.size() >= 3) {
        out.storeLiterals = sections.at(1) != u"0";
        if (!sections.at(2).isEmpty()) out.blank = sections.at(2).at(0);
    }
    return out;
}

bool isMaskInput(QChar c) {
    switch (c.unicode()) {
    case 'A':
    case 'a':
    case 'N':
    case 'n':
    case 'X':
    case 'x':
    case '9':
    case '0':
    case 'D':
    case 'd':
    case '#':
    case 'H':
    case 'h':
    case 'B':
    case 'b': return true;
    default: return false;
    }
}

bool isMaskMeta(QChar c) {
    return c == u'>' || c == u'<' || c == u'!' || c == u'[' || c == u']' || c == u'{' || c == u'}';
}

// Per display position: true when it takes typed input, false when it is a literal.
std::vector<bool> inputPositions(const QString& qtMask, std::set<QChar>* literals) {
    // For "99/99" this gives true, true, false, true, true, and '/' goes into the literals.
    std::vector<bool> out;
    for (qsizetype i = 0; i < qtMask.size(); ++i) {
        const QChar c = qtMask.at(i);
        if (c == u'\\' && i + 1 < qtMask.size()) {
            out.push_back(false);
            if (literals) literals->insert(qtMask.at(++i));
        } else if (isMaskMeta(c)) {
            continue;
        } else if (isMaskInput(c)) {
            out.push_back(true);
        } else {
            out.push_back(false);
            if (literals) literals->insert(c);
        }
    }
    return out;
}

// Created on first use, since a widget cannot exist before the QApplication. The post routine
// deletes it while the application shuts down, and the QPointer then reads null instead of
// dangling.
QLineEdit& engine() {
    static QPointer<QLineEdit> edit;
    if (!edit) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw Error("A formatação por máscara precisa da aplicação gráfica em execução.");
        edit = new QLineEdit;
        qAddPostRoutine([] { delete edit.data(); });
    }
    return *edit;
}

// The display text of `value` typed into the mask.
QString display(const ParsedMask& m, const QString& value) {
    QLineEdit& e = engine();
    e.setInputMask(m.qtMask + u';' + m.blank);
    e.setText(value);
    QString shown = e.displayText();
    e.setInputMask(QString());
    return shown;
}

// Keeps what stands in input positions and is not the blank: "12/3_" under "99/99;0;_" gives
// "123".
QString typedOnly(const ParsedMask& m, const QString& shown) {
    const std::vector<bool> input = inputPositions(m.qtMask, nullptr);
    QString out;
    for (qsizetype i = 0; i < shown.size() && i < static_cast<qsizetype>(input.size()); ++i) {
        if (input[static_cast<std::size_t>(i)] && shown.at(i) != m.blank) out += shown.at(i);
    }
    return out;
}

}  // namespace

namespace {

std::string formatThroughMask(std::string_view mask, std::string_view value) {
    const ParsedMask m = parse(mask);
    if (m.qtMask.isEmpty()) return std::string(value);
    const QString raw = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    const QString shown = display(m, raw);
    // Every data character of the value must have found a place, or the value is shown
    // as it is: a display must never hide part of what is stored.
    std::set<QChar> literals;
    inputPositions(m.qtMask, &literals);
    qsizetype dataChars = 0;
    for (QChar c : raw)
        if (!literals.count(c)) ++dataChars;
    if (typedOnly(m, shown).size() != dataChars) return std::string(value);
    return shown.toStdString();
}

}  // namespace

// Formatting runs the mask through a line edit, far dearer than painting the text it gives,
// and grids ask again for every cell they paint: the texts already formatted are kept (the
// user-interface thread only, as the line edit is), dropped all at once past a bound.
std::string FormatMaskText(std::string_view mask, std::string_view value) {
    if (value.empty()) return {};
    constexpr std::size_t kKept = 4096;
    static std::unordered_map<std::string, std::string> formatted;
    std::string key;
    key.reserve(mask.size() + 1 + value.size());
    key.append(mask).append(1, '\0').append(value);
    if (const auto hit = formatted.find(key); hit != formatted.end()) return hit->second;
    std::string text = formatThroughMask(mask, value);
    if (formatted.size() >= kKept) formatted.clear();
    formatted.emplace(std::move(key), text);
    return text;
}

std::string maskedValue(std::string_view mask, std::string_view text) {
    const ParsedMask m = parse(mask);
    const QString typed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (m.qtMask.isEmpty()) return std::string(text);
    const QString shown = display(m, typed);
    if (!m.storeLiterals) return typedOnly(m, shown).toStdString();
    // With nothing typed the result is empty, not the bare literals. The test comes before the
    // blanks are replaced because typedOnly recognises unfilled positions by the blank.
    if (typedOnly(m, shown).isEmpty()) return {};
    QString out = shown;
    // "12/3_" becomes "12/3": blanks at the ends are trimmed as spaces, while one between filled
    // positions stays as a space.
    out.replace(m.blank, u' ');
    return out.trimmed().toStdString();
}

std::string qtInputMask(std::string_view mask) {
    const ParsedMask m = parse(mask);
    // An empty result makes setInputMask turn masking off; a ';' and blank alone would not be an
    // empty mask.
    if (m.qtMask.isEmpty()) return {};
    return (m.qtMask + u';' + m.blank).toStdString();
}

}  // namespace platform
