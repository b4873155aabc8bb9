/*
 * Puts a yes-or-no question on a card over a window and delivers a single answer, to a callback or
 * to an awaiting coroutine. The buttons and the Return key lead to answer(), which marks the
 * dialog answered, signals and closes it. A dialog destroyed without an answer counts as no, so a
 * waiting flow still goes on. open() hands the answer over from the event loop, while ask() passes
 * it through a small relay object in its own coroutine frame.
 */
#include "components/v_question_dialog.h"

#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

constexpr int questionCardWidth = 440;

QLabel* questionText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text shows characters such as < and & as they are, where Qt might otherwise take the
    // text for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

VQuestionDialog::VQuestionDialog(QWidget* window, VQuestion question)
    : VWindowBarrier(window)
    , m_question(std::move(question))
{
    setObjectName(QStringLiteral("questionDialog"));
    const VColorRoles& roles = VPalette::roles();

    auto* card = new VBarrierCard(this);
    card->setFixedWidth(questionCardWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(10);
    auto* heading = questionText(m_question.title, VKit::font(18, 600), roles.onSurface, card);
    heading->setObjectName(QStringLiteral("title"));
    column->addWidget(heading);
    for (const QString& line : m_question.lines) {
        auto* text = questionText(line, VKit::font(14), VKit::withAlpha(roles.onSurface, 0.75), card);
        text->setObjectName(QStringLiteral("line"));
        column->addWidget(text);
    }
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_no = new VSecondaryButton([this] { answer(false); }, m_question.noLabel, {}, card);
    m_no->setObjectName(QStringLiteral("noButton"));
    buttons->addWidget(m_no);
    // The tone only changes the colour of the yes button; both tones answer in the same way.
    const QColor yesColour = m_question.tone == VQuestion::Tone::destructive ? VKit::destructive() : VKit::accent();
    m_yes = new VPrimaryButton([this] { answer(true); }, yesColour, Qt::white, m_question.yesLabel, {}, card);
    m_yes->setObjectName(QStringLiteral("yesButton"));
    buttons->addWidget(m_yes);
    column->addLayout(buttons);
    setCard(card);
}

VQuestionDialog::~VQuestionDialog()
{
    // Reached unanswered when, for example, the window is destroyed with the dialog open. The flag
    // is set before the signal so that topOf() no longer returns this dialog to a slot.
    if (!m_answered) {
        m_answered = true;
        emit answered(false);
    }
}

VQuestionDialog* VQuestionDialog::open(QWidget* over, VQuestion question, std::function<void(bool)> onAnswer)
{
    QWidget* window = over ? over->window() : nullptr;
    // With no window to cover, the answer is no. The callback then runs before open() returns,
    // unlike the later answers, which come through a timer.
    if (!window) {
        if (onAnswer)
            onAnswer(false);
        return nullptr;
    }
    auto* dialog = new VQuestionDialog(window, std::move(question));
    if (onAnswer) {
        // After the dialog has gone: an answer that opens the next dialog finds a clear window.
        connect(dialog, &VQuestionDialog::answered, window,
            [onAnswer = std::move(onAnswer)](bool yes) { QTimer::singleShot(0, [onAnswer, yes] { onAnswer(yes); }); });
    }
    dialog->followWindow();
    dialog->show();
    dialog->raise();
    // The dialog needs the keyboard focus for Return to reach its keyPressEvent().
    dialog->setFocus(Qt::PopupFocusReason);
    return dialog;
}

// Carries the answer to the awaiting flow, also when the window takes the dialog with it.
class VQuestionAnswer : public QObject
{
    Q_OBJECT

public:
    void give(bool yes)
    {
        // Passes on the first answer only; later ones are dropped.
        if (m_given)
            return;
        m_given = true;
        emit given(yes);
    }

signals:
    void given(bool yes);

private:
    bool m_given = false;
};

QCoro::Task<bool> VQuestionDialog::ask(QWidget* over, VQuestion question)
{
    // Lives in the coroutine frame and not under the dialog, so it is still there to be awaited
    // after the dialog has been destroyed.
    VQuestionAnswer answer;
    // No callback is given, since the relay carries the answer; a null dialog means there was no
    // window.
    VQuestionDialog* dialog = open(over, std::move(question), {});
    if (!dialog)
        co_return false;
    connect(dialog, &VQuestionDialog::answered, &answer, &VQuestionAnswer::give);
    // Awaiting a signal with one argument yields that argument, here the answer.
    const bool yes = co_await qCoro(&answer, &VQuestionAnswer::given);
    co_return yes;
}

VQuestionDialog* VQuestionDialog::topOf(const QWidget* anyWidgetOfWindow)
{
    if (!anyWidgetOfWindow || !anyWidgetOfWindow->window())
        return nullptr;
    const auto open = anyWidgetOfWindow->window()->findChildren<VQuestionDialog*>(Qt::FindDirectChildrenOnly);
    // Later siblings lie above earlier ones, so the walk from the end meets the topmost dialog
    // first. One already answered may still be a child while it goes away, and is passed over.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!(*it)->m_answered)
            return *it;
    }
    return nullptr;
}

void VQuestionDialog::answer(bool yes)
{
    // The first answer wins: a second click or key press during closing does nothing.
    if (m_answered)
        return;
    // Set before the signal and the close, so that the destructor does not send a no after the
    // real answer.
    m_answered = true;
    emit answered(yes);
    close();
}

void VQuestionDialog::sizeCard(int barrierWidth)
{
    // Leaves 32 pixels of the barrier free but never goes below 280 or above 440: a barrier of 400
    // gives 368, one of 300 gives 280, one of 472 or more gives 440.
    const int width = std::min(questionCardWidth, std::max(280, barrierWidth - 32));
    // The width comes first because the wrapped lines decide the height from it.
    card()->setFixedWidth(width);
    const int height = card()->heightForWidth(width);
    // heightForWidth() gives -1 when the layout's height does not depend on its width; the size
    // hint then serves.
    card()->setFixedHeight(height > 0 ? height : card()->sizeHint().height());
}

void VQuestionDialog::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter both mean yes, whatever the tone. Other keys are left to the
    // barrier.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        answer(true);
        return;
    }
    VWindowBarrier::keyPressEvent(event);
}

#include "v_question_dialog.moc"
