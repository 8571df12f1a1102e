/*
 * Builds a screen's help page by merging its HTML text with a command table generated from the
 * live menu. screenHelpHtml loads the text or makes a title in its place, then swaps the marker
 * for the result of commandsTable. That function starts the table and addRows fills it, calling
 * itself for submenus and passing down the keys typed so far.
 */
#include "host/screen_help.h"

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QMenu>

namespace host {
namespace {

const QString kCommandsMarker = QStringLiteral("<!--comandos-->");

QString withoutAccelerator(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&Novo" gives "Novo" and "Salvar && Sair" gives "Salvar & Sair"; an '&' at the very end
        // has nothing to mark and is kept.
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;  // "&&" stands for one '&'
        out += caption[i];
    }
    return out;
}

// "Alt+M, V": the menu's letter, then the item's letter inside it ("Alt+M, N, T" for an
// item of a submenu, after the submenu's letter).
QString letterOf(const QString& caption) {
    QString letter = QKeySequence::mnemonic(caption).toString(QKeySequence::PortableText);
    letter.remove(QStringLiteral("Alt+"));
    return letter;
}

void addRows(QString& html, const QMenu& menu, const QString& keysBefore) {
    for (const QAction* a : menu.actions()) {
        if (a->isSeparator() || a->text().isEmpty()) continue;
        const QString letter = letterOf(a->text());
        const QString keys = letter.isEmpty()       ? QString()
                             : keysBefore.isEmpty() ? letter
                                                    : keysBefore + QStringLiteral(", ") + letter;
        const QString shortcut = a->shortcut().toString(QKeySequence::PortableText);
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(withoutAccelerator(a->text()).toHtmlEscaped(), keys.toHtmlEscaped(),
                         shortcut.isEmpty() ? QStringLiteral("&mdash;") : shortcut.toHtmlEscaped(),
                         a->statusTip().toHtmlEscaped());
        // A submenu without a letter keeps its own row, but its items are not listed, since no key
        // sequence leads to them.
        if (a->menu() && !keys.isEmpty()) addRows(html, *a->menu(), keys);
    }
}

QString commandsTable(const QMenu& menu) {
    QString html = QStringLiteral(
                       "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
                       "<tr><th>Comando</th><th>No menu %1</th><th>Atalho</th><th>O que faz</th></tr>")
                       .arg(withoutAccelerator(menu.title()).toHtmlEscaped());
    // The title keeps its "Alt+", which letterOf strips from the items: "&Menu" with item "&Novo"
    // reads "Alt+M, N".
    const QKeySequence menuLetter = QKeySequence::mnemonic(menu.title());
    addRows(html, menu, menuLetter.isEmpty() ? QString() : menuLetter.toString(QKeySequence::PortableText));
    return html + QStringLiteral("</table>");
}

}  // namespace

std::string screenHelpHtml(const std::string& screenCode, const std::string& caption, const QMenu& menu) {
    QFile file(QStringLiteral(":/help/%1.html").arg(QString::fromStdString(screenCode)));
    QString html;
    // A missing resource and an empty one both leave html empty, so both get the title below.
    if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
    if (html.isEmpty())
        html = QStringLiteral("<h2>%1 (%2)</h2>")
                   .arg(QString::fromStdString(caption).toHtmlEscaped(),
                        QString::fromStdString(screenCode).toHtmlEscaped());
    // Adding the marker at the end gives the replacement below a place to put the table.
    if (!html.contains(kCommandsMarker)) html += QStringLiteral("<h3>Comandos</h3>") + kCommandsMarker;
    html.replace(kCommandsMarker, commandsTable(menu));
    return html.toStdString();
}

}  // namespace host
