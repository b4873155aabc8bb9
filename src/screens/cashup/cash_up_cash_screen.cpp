/*
 * Lets a cashier count the till by denomination or as one typed total, and passes the result on to
 * the review step. A submitted count becomes whole cents for its row, the rows are summed and the
 * sum is written into the total field; touching the total by hand works the other way and empties
 * the rows. Continue reads only the total field, so both ways of counting end in the same place.
 * m_updating marks the code's own writes to that field, and m_continuing marks a confirm under
 * way, which blocks a second Continue and the discard.
 */
#include "screens/cashup/cash_up_cash_screen.h"

#include "backend/detached_task.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_palette.h"
#include "components/v_screen_header.h"
#include "components/v_table_cashup_common.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_toast_error.h"
#include "rules/payment_money.h"
#include "rules/typed_number.h"
#include "screens/cashup/cashup_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace CUK = CashUpKit;

namespace {

// A denomination's picture, 65 high, drawn from its vector file.
class Picture : public QWidget
{
public:
    Picture(const QString& path, QWidget* parent)
        : QWidget(parent)
        , m_renderer(path)
    {
        // The width follows the file's own proportions: a drawing of 200 by 100 becomes 130 by 65.
        // A file that could not be loaded has no positive height, so the test avoids a bad
        // division and leaves a 65 by 65 square.
        const QSize size = m_renderer.defaultSize();
        setFixedSize(size.height() > 0 ? size.width() * 65 / size.height() : 65, 65);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_renderer.render(&painter, rect());
    }

private:
    QSvgRenderer m_renderer;
};

} // namespace

const std::array<CashUpCashScreen::Denomination, 11>& CashUpCashScreen::denominations()
{
    // The position in this table is the key for everything else: m_counts, m_rowTotals, m_rowCents
    // and the object names count_N and rowTotal_N use the same index. Amounts are in cents, so
    // 20000 is the R200 note. The flag picks the group a row is shown in, and the order here is
    // the order on screen. Adding a row also means changing the array sizes in the header.
    static const std::array<Denomination, 11> table {{
        {20000, ":/assets/cashup/R200Note.svg", true},
        {10000, ":/assets/cashup/R100Note.svg", true},
        {5000, ":/assets/cashup/R50Note.svg", true},
        {2000, ":/assets/cashup/R20Note.svg", true},
        {1000, ":/assets/cashup/R10Note.svg", true},
        {500, ":/assets/cashup/R5Coin.svg", false},
        {200, ":/assets/cashup/R2Coin.svg", false},
        {100, ":/assets/cashup/R1Coin.svg", false},
        {50, ":/assets/cashup/50cents.svg", false},
        {20, ":/assets/cashup/20cents.svg", false},
        {10, ":/assets/cashup/10cents.svg", false},
    }};
    return table;
}

CashUpCashScreen::CashUpCashScreen(std::function<void()> onToggleSidebar, std::function<void()> onCountConfirmed,
    std::function<void()> onDiscarded, QWidget* parent)
    : QWidget(parent)
    , m_onToggleSidebar(std::move(onToggleSidebar))
    , m_onCountConfirmed(std::move(onCountConfirmed))
    , m_onDiscarded(std::move(onDiscarded))
{
    setObjectName(QStringLiteral("cashUpCashScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    // With no cash-up at the counting step only the message is built, and m_total and the field
    // arrays stay null; continueToReview and clearCounts test for that.
    const auto cashUp = service<CashUpBloc>().firstAtStep(cashup::kStepCounting);
    if (!cashUp) {
        outer->addWidget(CashUpUi::emptyState(VIcon::warning, QStringLiteral("No Cash Up In Progress"),
                             QStringLiteral("Please go back and try again."), this),
            0, Qt::AlignTop);
        outer->addStretch();
        return;
    }
    // The period's tenders are read while the cash is counted (a cash-up resumed after a restart).
    service<CashUpBloc>().preparePeriodBehind(cashUp);
    auto* header = new VScreenHeader(
        {.backChevron = true},
        [this] {
            if (m_onToggleSidebar)
                m_onToggleSidebar();
        },
        [this] { discard(); }, this);
    header->setTitle(QStringLiteral("Count the cash in your till"));
    header->setStatus(QString(), false);
    header->setActionSource([this](bool) {
        // The list is built when the source is called, so the button's state follows m_continuing
        // at that time. The zero timer starts the work after the click handler has returned, and
        // with this as its context the call is dropped if the screen goes first.
        return QList<VHeaderAction> {{.label = QStringLiteral("Continue"),
            .icon = VIcon::check,
            .run = [this] { QTimer::singleShot(0, this, [this] { continueToReview(); }); },
            .name = QStringLiteral("continueButton"),
            .compactName = QStringLiteral("continueIcon"),
            .enabled = !m_continuing}};
    });
    outer->addWidget(header);

    QVBoxLayout* pageLayout = CashUpUi::scrollingPage(outer, this, {0, 12, 0, 12});
    QWidget* page = pageLayout->parentWidget();
    auto* card = new CashUpUi::Panel(page);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(14);
    // Decided once while building: the cells of a group go side by side in a wide window and one
    // below the other in a narrow one.
    const bool wide = CUK::windowWidth(parent ? parent : this) > CUK::sidebarBreak;
    const auto group = [&](const QString& title, bool notes) {
        v->addWidget(CUK::text(title, card, 16, 600));
        auto* row = new QGridLayout;
        row->setHorizontalSpacing(15);
        row->setVerticalSpacing(12);
        int place = 0;
        // i is the index in the whole table and place the position within the group. The R5 coin,
        // for example, has i = 5 but place = 0, so it is stored under 5 and shown first among the
        // coins.
        for (std::size_t i = 0; i < denominations().size(); ++i) {
            const Denomination& d = denominations()[i];
            if (d.note != notes)
                continue;
            auto* cell = new QWidget(card);
            auto* c = new QVBoxLayout(cell);
            c->setContentsMargins(0, 0, 0, 0);
            c->setSpacing(6);
            c->addWidget(new Picture(QString::fromLatin1(d.picture), cell), 0, Qt::AlignHCenter);
            m_rowTotals[i] = CUK::text(QStringLiteral("0.00"), cell, 14, 500);
            m_rowTotals[i]->setObjectName(QStringLiteral("rowTotal_%1").arg(i));
            m_rowTotals[i]->setAlignment(Qt::AlignCenter);
            c->addWidget(m_rowTotals[i]);
            const int index = int(i);
            m_counts[i] = new VTextField(
                {.hintText = notes ? QStringLiteral("0 notes") : QStringLiteral("0 coins"),
                    .onSubmitted = [this, index](const QString& text) { countSubmitted(index, text); }},
                cell);
            m_counts[i]->setObjectName(QStringLiteral("count_%1").arg(i));
            // Left by Tab or a click as by Enter: the row and the total follow what the field shows.
            connect(m_counts[i], &QLineEdit::editingFinished, this, [this, index] {
                if (m_counts[std::size_t(index)])
                    countSubmitted(index, m_counts[std::size_t(index)]->text());
            });
            c->addWidget(m_counts[i]);
            if (wide)
                row->addWidget(cell, 0, place);
            else
                row->addWidget(cell, place, 0);
            ++place;
        }
        v->addLayout(row);
    };
    group(QStringLiteral("Cash Notes"), true);
    v->addWidget(new QFrame(card));
    group(QStringLiteral("Coins"), false);
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(CUK::text(QStringLiteral("Cash Total"), card, 16, 600));
    totalRow->addStretch();
    m_total = new VTextFieldCurrency({.hintText = QStringLiteral("0.00")}, card);
    m_total->setObjectName(QStringLiteral("cashTotal"));
    m_total->setFixedWidth(170);
    m_updating = true;
    m_total->setText(QStringLiteral("0.00"));
    m_updating = false;
    // Touching the total discards the counts: the two ways of counting exclude each other.
    connect(m_total, &QLineEdit::textChanged, this, [this] {
        // updateCashTotal also changes this text. Without the flag, writing the sum would clear
        // the very counts it was made from.
        if (!m_updating)
            clearCounts();
    });
    // A click or an arrow key in the total is enough to drop the counts, before anything is typed.
    // The code's own setText moves the cursor too, so the same guard is needed here.
    connect(m_total, &QLineEdit::cursorPositionChanged, this, [this] {
        if (!m_updating)
            clearCounts();
    });
    // No guard is needed: setText does not emit returnPressed, so this comes only from the user.
    connect(m_total, &QLineEdit::returnPressed, this, [this] { clearCounts(); });
    totalRow->addWidget(m_total);
    v->addLayout(totalRow);
    pageLayout->addWidget(card);
    auto* started = CUK::text(
        QStringLiteral("Started cash up on ") + cashup::dateAtText(cashUp->createdAt), page, 12, 400, VKit::grey());
    started->setObjectName(QStringLiteral("startedText"));
    started->setAlignment(Qt::AlignCenter);
    pageLayout->addWidget(started);
    pageLayout->addStretch();
}

namespace {

// Keeps the cents far inside both number types used: the largest row is 1e9 * 20000 = 2e13, which
// a double holds exactly, and all eleven rows at the limit add up to about 3.9e13, well within a
// qint64.
constexpr double kMostOfOneDenomination = 1e9;

} // namespace

// Turns one field's text into that row's cents, then renews the total. Typing 3 for the R200 note
// (index 0) gives 3 * 20000 = 60000 cents.
void CashUpCashScreen::countSubmitted(int index, const QString& text)
{
    // Text that is not a number gives no value and is then treated like a count out of range: the
    // row becomes zero, while the field keeps what was typed.
    const std::optional<double> read = readTypedNumber(text, TypedNumberRange::any()).value;
    const bool ok = read.has_value();
    const double count = read.value_or(0.0);
    const Denomination& d = denominations()[std::size_t(index)];
    // A count is a number of notes or coins: none below 0, and none so large that its amount
    // would not fit.
    const bool usable = ok && std::isfinite(count) && count >= 0 && count <= kMostOfOneDenomination;
    // The row is set, not added to, so a second run with the same text does no harm; Enter causes
    // one, since QLineEdit emits editingFinished for it as well.
    m_rowCents[std::size_t(index)] = usable ? std::llround(count * double(d.cents)) : 0;
    m_rowTotals[std::size_t(index)]->setText(CUK::amountText(m_rowCents[std::size_t(index)]));
    updateCashTotal();
}

// Adds up all rows afresh instead of adjusting the old total, so a corrected count leaves no
// remainder. Three R200 notes and four 50 cent coins give 60000 + 200 = 60200 cents.
void CashUpCashScreen::updateCashTotal()
{
    qint64 sum = 0;
    for (qint64 cents : m_rowCents)
        sum += cents;
    // setText emits its signals before it returns, so the flag must be raised around this one call
    // and lowered straight after; left up, it would stop the user's own edits from clearing the
    // counts.
    m_updating = true;
    m_total->setText(money::text(sum));
    m_updating = false;
}

// Empties the rows but leaves the total as it is, because the user is taking that over. Clearing a
// field from code emits no editingFinished, so countSubmitted does not run and overwrite the total
// with zero.
void CashUpCashScreen::clearCounts()
{
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        if (!m_counts[i])
            continue;
        m_counts[i]->clear();
        m_rowCents[i] = 0;
        m_rowTotals[i]->setText(QStringLiteral("0.00"));
    }
}

void CashUpCashScreen::continueToReview()
{
    // Two clicks may each have queued a call before the first one ran, so the flag is tested here
    // as well as on the button.
    if (m_continuing || !m_total)
        return;
    const QString typed = m_total->text().trimmed();
    bool ok = true;
    // An empty field means an empty till and counts as 0 without being parsed.
    const qint64 counted = typed.isEmpty() ? 0 : money::parseCents(typed, &ok);
    // A sign is never dropped: a negative count, or one that is not a number, is refused.
    if (!ok || counted < 0) {
        VToastError::showToast(this, QStringLiteral("Enter the cash counted as an amount of 0 or more."),
            QStringLiteral("Invalid Cash Total"));
        return;
    }
    runDetached(confirm(counted), QStringLiteral("Confirm cash count"));
}

// Makes the lines, moves the cash-up to review and reports back. The screen may be destroyed
// during the wait, so what follows works on the local cashUp and the service, and the one member
// used afterwards is reached only if self is still set.
QCoro::Task<void> CashUpCashScreen::confirm(qint64 countedCents)
{
    QPointer<CashUpCashScreen> self(this);
    const auto cashUp = service<CashUpBloc>().firstAtStep(cashup::kStepCounting);
    if (!cashUp)
        co_return;
    // Set before the first wait, so a Continue or a discard arriving meanwhile returns at once.
    m_continuing = true;
    if (auto* header = findChild<VScreenHeader*>())
        header->setBusy(true);
    // The lines are made before the review opens, so it never shows half of them.
    co_await service<CashUpBloc>().populateCashUpValues(cashUp, money::amount(countedCents));
    cashUp->step = cashup::kStepReviewing;
    try {
        // A failed save is logged and does not stop the move to review; the step is already
        // changed in memory.
        cashUp->save();
    } catch (const std::exception& e) {
        qCDebug(lcCashUp).noquote() << QStringLiteral("Error saving cashup step: %1").arg(QString::fromUtf8(e.what()));
    }
    // Comes after the step is changed, so listeners that look the cash-up up find it at review. It
    // is sent even if this screen has gone.
    Q_EMIT service<CashUpBloc>().changed();
    if (self && m_onCountConfirmed)
        m_onCountConfirmed();
}

void CashUpCashScreen::discard()
{
    // While Continue makes the lines, the count is on its way to the review: nothing to discard.
    const auto counting = service<CashUpBloc>().firstAtStep(cashup::kStepCounting);
    // m_continuing is known to this screen alone. The service is asked too, because confirm
    // carries on after its screen is destroyed and a new screen for the same cash-up starts with
    // the flag down.
    if (m_continuing || (counting && service<CashUpBloc>().isPopulating(counting->guid)))
        return;
    CashUpUi::discardCashUp(this, cashup::kStepCounting, {}, m_onDiscarded);
}
