#pragma once

#include "components/v_editor_screen.h"
#include <QWidget>

#include <functional>

// The editors' small question: a title, a sentence, "Cancel" and a red confirming button. A tap
// outside closes it like "Cancel".
class CustomerConfirmDialog : public QWidget
{
    Q_OBJECT

public:
    // Opens over the window of `over`; `onConfirm` runs after the dialog has closed.
    static CustomerConfirmDialog* open(QWidget* over, const QString& title, const QString& text,
        const QString& confirmLabel, std::function<void()> onConfirm);

    QString title() const { return m_title; }
    void confirm();
    void cancel();

private:
    CustomerConfirmDialog(
        const QString& title, const QString& text, const QString& confirmLabel, std::function<void()> onConfirm);
    void paintEvent(QPaintEvent* event) override;

    QString m_title;
    std::function<void()> m_onConfirm;
};

// The editor frame's questions, asked with this dialog.
VEditorSpec::Ask confirmDialogAsk();
