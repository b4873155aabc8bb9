/*
 * Edits one group of receipt lines, top or bottom, as a column of text fields. `m_rows` holds the
 * records and `rebuildRows()` derives the widgets from it, so an addition or removal changes the
 * list first and then rebuilds. Typed text goes straight to `ReceiptLineBloc`, and Save does not
 * read the fields: it sends what the bloc holds for this group. The asynchronous steps can outlive
 * the dialog, so they check a `QPointer` before touching it again.
 */
#include "screens/settings/general/manage_lines_modal.h"

#include "backend/detached_task.h"
#include "blocs/receipt_line_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_button_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/receipt_line.h"
#include "screens/settings/settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// The comparison is exact and case-sensitive: "Top" gives `m_top` 1, while "Bottom" or even "top"
// gives 0. That number then selects the arrow, the texts and the records asked of the bloc.
ManageLinesScreen::ManageLinesScreen(const QString& kind, QWidget* parent)
    : AuthModalCard(parent)
    , m_top(kind == QLatin1String("Top") ? 1 : 0)
{
    setObjectName(QStringLiteral("manageLinesScreen"));
    QVBoxLayout* body = this->body();
    body->setSpacing(12);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto* closeButton = new VButtonIcon(
        VIcon::close, [this] { close(); }, VButtonIconOptions::plain(VPalette::roles().onSurface, 22), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeRow->addWidget(closeButton);
    body->addLayout(closeRow);

    auto* arrow = new QLabel(this);
    arrow->setPixmap(VIcons::pixmap(
        m_top == 1 ? VIcon::chevronUp : VIcon::chevronDown, VPalette::roles().primary, 40, 2.4, devicePixelRatioF()));
    arrow->setAlignment(Qt::AlignCenter);
    body->addWidget(arrow);
    auto* title = SettingsStyle::label(
        m_top == 1 ? QStringLiteral("Manage Top Lines") : QStringLiteral("Manage Bottom Lines"), 20, 700, this);
    title->setObjectName(QStringLiteral("linesTitle"));
    title->setAlignment(Qt::AlignCenter);
    body->addWidget(title);
    auto* text = SettingsStyle::label(m_top == 1
            ? QStringLiteral("Add and edit reciept lines that display at the top of your receipt")
            : QStringLiteral("Add and edit reciept lines that display at the bottom of your receipt"),
        14, 400, this, 0.6);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    body->addWidget(text);

    // The rows have a layout of their own so that `rebuildRows()` can empty it without disturbing
    // the title above or the buttons below.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    body->addLayout(m_rowsLayout);
    m_rowsGap = new QWidget(this);
    m_rowsGap->setFixedHeight(8);
    body->addWidget(m_rowsGap);

    auto* add = new VSecondaryButton([this] { addLine(); }, QStringLiteral("Add Line"), {}, this);
    add->setObjectName(QStringLiteral("addLineButton"));
    body->addWidget(add);
    auto* saveButton
        = new VButtonPrimaryLarge([this] { save(); }, VPalette::roles().primary, QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveLinesButton"));
    m_saveButton = saveButton;
    body->addWidget(saveButton);

    // Fields start as null and are filled in by `rebuildRows()`, which needs `m_rowsLayout` and
    // `m_rowsGap` to exist already.
    for (const auto& line : service<ReceiptLineBloc>().linesOf(m_top))
        m_rows.push_back({line, nullptr});
    rebuildRows();
}

ManageLinesScreen::~ManageLinesScreen() = default;

ManageLinesScreen* ManageLinesScreen::open(QWidget* over, const QString& kind)
{
    auto* screen = new ManageLinesScreen(kind);
    SlideUpModal::open(over, screen, SlideUpModal::Dismiss::never);
    return screen;
}

QList<VTextField*> ManageLinesScreen::fields() const
{
    QList<VTextField*> fields;
    for (const Row& row : m_rows)
        fields.append(row.field);
    return fields;
}

// Throws away all row widgets and builds them again from `m_rows`, in list order. The field
// pointers in `m_rows` are replaced on the way, so a pointer taken from `fields()` earlier must
// not be used after this.
void ManageLinesScreen::rebuildRows()
{
    clearLayout(m_rowsLayout);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* field = new VTextField({.hintText = QStringLiteral("Receipt line...")}, line);
        field->setObjectName(QStringLiteral("lineField%1").arg(i));
        field->setText(row.line->content.value_or(QString()));
        // The text handler holds the record itself rather than a row number, so a keystroke
        // reaches the right line wherever the row stands. It is connected after `setText()`, so
        // filling the field does not count as an edit.
        const std::shared_ptr<ReceiptLine> record = row.line;
        connect(
            field, &QLineEdit::textChanged, this, [this, record](const QString& text) { onTextChanged(record, text); });
        layout->addWidget(field, 1);
        // The remove button goes by position, which holds only until the list changes. With rows
        // 0, 1 and 2, removing row 1 turns the old row 2 into row 1, so each removal has to be
        // followed by a rebuild.
        const int index = int(i);
        VButtonIconOptions square = VButtonIconOptions::plain(VPalette::roles().onSurface, 18);
        auto* remove = new VButtonIcon(
            VIcon::close, [this, index] { removeLine(index); }, square, line);
        remove->setObjectName(QStringLiteral("removeLine%1").arg(i));
        layout->addWidget(remove);
        row.field = field;
        m_rowsLayout->addWidget(line);
    }
    m_rowsGap->setVisible(!m_rows.empty());
}

void ManageLinesScreen::onTextChanged(const std::shared_ptr<ReceiptLine>& line, const QString& text)
{
    service<ReceiptLineBloc>().setContent(line, text, qint64(m_rows.size()));
}

void ManageLinesScreen::addLine()
{
    runDetached(runAdd(), QStringLiteral("Add receipt line"));
}

QCoro::Task<void> ManageLinesScreen::runAdd()
{
    // The user may close the dialog while the line is being created, so the members are off limits
    // after the `co_await` until `self` has been checked. A line that did not get into the store
    // gets no row either.
    QPointer<ManageLinesScreen> self(this);
    auto line = std::make_shared<ReceiptLine>();
    co_await service<ReceiptLineBloc>().createReceiptLine(line, m_top);
    if (!self || !line->isInBox())
        co_return;
    m_rows.push_back({line, nullptr});
    rebuildRows();
    if (m_rows.back().field)
        m_rows.back().field->setFocus();
}

void ManageLinesScreen::removeLine(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // A shared copy keeps the record alive after its row is erased, as the sending below still
    // needs it.
    const auto line = m_rows[size_t(row)].line;
    ReceiptLineBloc& bloc = service<ReceiptLineBloc>();
    bloc.removeLine(line);
    m_rows.erase(m_rows.begin() + row);
    rebuildRows();
    // Sent now, whatever becomes of the dialog; the upload pass repeats one that did not get
    // through.
    if (line && line->createdAt.isValid() && line->deletedAt.isValid()) {
        // The lambda captures nothing and takes the line as a parameter, because parameters are
        // copied into the coroutine and live as long as it does. A capture would belong to the
        // temporary lambda, which is gone once this statement ends.
        runDetached(
            [](std::shared_ptr<ReceiptLine> removed) -> QCoro::Task<void> {
                co_await service<ReceiptLineBloc>().sendRemoval(removed);
            }(line),
            QStringLiteral("Receipt line removal"));
    }
}

void ManageLinesScreen::save()
{
    // `runSave()` sets `m_saving` before its first suspension, so a second call during a running
    // save ends here.
    if (m_saving)
        return;
    runDetached(runSave(), QStringLiteral("Save receipt lines"));
}

QCoro::Task<void> ManageLinesScreen::runSave()
{
    QPointer<ManageLinesScreen> self(this);
    m_saving = true;
    m_saveButton->setEnabled(false);
    ReceiptLineBloc& bloc = service<ReceiptLineBloc>();
    // The loops below work on this copy and on `bloc`, not on members, so the sending can run to
    // its end even if the dialog is destroyed in between.
    const qint64 top = m_top;
    bool reached = true;
    int refused = 0;
    // Removals first, so that the backend never prints a line the till no longer shows.
    for (const auto& line : bloc.removedLinesOf(top)) {
        const ReceiptLineSend outcome = co_await bloc.sendRemoval(line);
        // No answer ends the whole pass, including the second loop, while a refusal is only
        // counted and the next line is still tried.
        if (outcome == ReceiptLineSend::noAnswer) {
            reached = false;
            break;
        }
        refused += outcome == ReceiptLineSend::refused ? 1 : 0;
    }
    if (reached) {
        for (const auto& line : bloc.linesOf(top)) {
            ReceiptLineSend outcome = ReceiptLineSend::sent;
            // A valid `createdAt` marks a line to be updated; without one it is inserted.
            if (line->createdAt.isValid())
                outcome = co_await bloc.updateReceiptLineConveyan(line);
            else
                outcome = co_await bloc.insertReceiptLineConveyan(line);
            if (outcome == ReceiptLineSend::noAnswer) {
                reached = false;
                break;
            }
            refused += outcome == ReceiptLineSend::refused ? 1 : 0;
        }
    }
    if (!self)
        co_return;
    m_saving = false;
    m_saveButton->setEnabled(true);
    if (!reached) {
        // The dialog stays open so that Save can be pressed again.
        VToastError::showToast(this,
            QStringLiteral("The receipt lines could not be sent. Check the connection and try again."),
            QStringLiteral("Not Saved"), {.type = VToastType::error});
        co_return;
    }
    // Refusals do not keep the dialog open: with two lines refused the message says 2, and
    // `saved()` and `close()` still follow.
    if (refused > 0)
        VToastError::showToast(this,
            QStringLiteral("%1 receipt line(s) were refused by the server and will be sent again at the next Save.")
                .arg(refused),
            QStringLiteral("Some Lines Not Saved"), {.type = VToastType::error});
    emit saved();
    close();
}

// Works both inside a modal and for a screen used on its own. `deleteLater()` is used because the
// call can come from one of the screen's own buttons, whose handler must return first.
void ManageLinesScreen::close()
{
    if (SlideUpModal::containing(this))
        SlideUpModal::closeContaining(this);
    else
        deleteLater();
}
