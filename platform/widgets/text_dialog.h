// The modal dialog of Dialogs::askText: the numbers asked, the text with its character
// counter ("37/255") and, while the text is too short or too long, why, with the accept
// button held back until it fits.
#pragma once

#include "platform/widgets/dialogs.h"
#include "platform/widgets/export.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace platform {

class PLATFORM_WIDGETS_EXPORT TextDialog : public QDialog {
public:
    TextDialog(const TextRequest& request, QWidget* parent = nullptr);
    TextAnswer answer() const;

    QPlainTextEdit* textEdit() const { return text_; }
    QLabel* counter() const { return counter_; }
    QLabel* problem() const { return problem_; }
    QPushButton* acceptButton() const { return accept_; }

private:
    void recount();

    TextRequest request_;
    std::vector<QSpinBox*> numbers_;
    QPlainTextEdit* text_;
    QLabel* counter_;
    QLabel* problem_;
    QPushButton* accept_;
};

}  // namespace platform
