#pragma once

#include "components/v_window_barrier.h"

#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class VButtonBase;

// What the kit's question asks: a title, one paragraph per line, the answering button and the
// one that declines. A destructive answer is drawn red, any other in the accent colour.
struct VQuestion
{
    enum class Tone { primary, destructive };
    QString title;
    QStringList lines;
    QString yesLabel = QStringLiteral("Yes");
    QString noLabel = QStringLiteral("Cancel");
    Tone tone = Tone::primary;
};

// The kit's question dialog: a card in the middle of the window over a dimmed barrier, in the
// theme's colours. "No", a tap outside the card, Escape or the window going away all answer no;
// Enter answers yes. Deletes itself once answered.
class VQuestionDialog : public VWindowBarrier
{
    Q_OBJECT

public:
    // Opens over the window of `over`; `onAnswer` runs once, after the dialog has closed.
    static VQuestionDialog* open(QWidget* over, VQuestion question, std::function<void(bool yes)> onAnswer);
    // The same, awaited: true only for the answering button (or Enter).
    static QCoro::Task<bool> ask(QWidget* over, VQuestion question);
    // The open question over a widget's window, the top one first (tests and screenshots).
    static VQuestionDialog* topOf(const QWidget* anyWidgetOfWindow);

    ~VQuestionDialog() override;

    QString title() const { return m_question.title; }
    QStringList lines() const { return m_question.lines; }
    VButtonBase* yesButton() const { return m_yes; }
    VButtonBase* noButton() const { return m_no; }

    void answer(bool yes);

signals:
    // Once, as the dialog closes.
    void answered(bool yes);

protected:
    void dismiss() override { answer(false); }
    void sizeCard(int barrierWidth) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    VQuestionDialog(QWidget* window, VQuestion question);

    VQuestion m_question;
    VButtonBase* m_yes = nullptr;
    VButtonBase* m_no = nullptr;
    bool m_answered = false;
};
