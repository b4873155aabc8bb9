/*
 * Shows one cash-up with its over or under figure and the tenders of its period, and prints it as
 * a report. The constructor draws a first version with a spinner, then starts fetchData, which
 * fetches the lines, waits for the period, stores its figures in the members and draws again.
 * rebuild replaces the whole content with one made from the members, so any change is shown by
 * setting the members first and calling it after. m_loading holds back printing and the
 * transaction list until the period is in. The coroutines can outlive the widget, so they test a
 * QPointer before using members after a wait.
 */
#include "screens/cashup/cash_up_detail_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_screen_header.h"
#include "components/v_spinner.h"
#include "components/v_table_cashup_breakdown.h"
#include "components/v_table_cashup_common.h"
#include "components/v_table_cashup_detail.h"
#include "components/v_table_cashup_tenders.h"
#include "models/tender.h"
#include "models/user.h"
#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/cashup_data.h"
#include "output/pdfs/pdf_cashup_report.h"
#include "rules/payment_money.h"
#include "screens/cashup/cashup_widgets.h"
#include "store/box.h"
#include "store/release_behind.h"
#include "sync/retrieval_utility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace CUK = CashUpKit;

namespace {

// One value for all detail screens, created on first use. While it is empty, printReport leaves
// the output's own file settings in place.
std::optional<PdfOutput>& documentOutput()
{
    static std::optional<PdfOutput> output;
    return output;
}

} // namespace

void CashUpDetailScreen::setDocumentOutput(std::optional<PdfOutput> output)
{
    documentOutput() = output;
}

CashUpDetailScreen::CashUpDetailScreen(std::shared_ptr<CashUp> cashUp, std::function<void()> onToggleSidebar,
    std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_cashUp(std::move(cashUp))
    , m_onToggleSidebar(std::move(onToggleSidebar))
    , m_onBack(std::move(onBack))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("cashUpDetailScreen"));
    m_layout->setContentsMargins(24, 20, 24, 16);
    // Redraws only once the cash-up has left its box, so changes to other cash-ups cost nothing
    // here. The zero timer lets the code that sent the signal finish first, and drops the call if
    // the screen is destroyed before it runs.
    connect(&service<CashUpBloc>(), &Bloc::changed, this, [this] {
        if (!m_cashUp || !m_cashUp->isInBox())
            QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    // Drawn before the fetch starts, so the loading state is on screen while fetchData waits.
    rebuild();
    runDetached(fetchData(), QStringLiteral("Cash up detail fetch"));
}

const std::vector<std::shared_ptr<Tender>>& CashUpDetailScreen::tenders() const
{
    // Gives callers a valid reference to an empty list before the period is read. A reference to
    // the real list should not be kept, since it lasts only as long as the tenders do.
    static const std::vector<std::shared_ptr<Tender>> none;
    return m_tenders ? *m_tenders : none;
}

CashUpDetailScreen::~CashUpDetailScreen()
{
    // A year of them is let go of off the event loop (the records stay the box's).
    if (m_tenders)
        releaseBehind(std::move(m_tenders));
}

QCoro::Task<void> CashUpDetailScreen::fetchData()
{
    QPointer<CashUpDetailScreen> self(this);
    CashUpBloc& cashUps = service<CashUpBloc>();
    // A year of tenders is read a share per turn from now on, beside the connection check and the
    // lines' fetch; it ends soon after the screen goes, and is awaited whatever happens.
    QCoro::Task<CashUpBloc::Period> reading = cashUps.completedPeriod(m_cashUp, this);
    // Taken while the widget surely exists; the local then serves both the connection check and
    // the fetch across their waits.
    auto screen = VScreenContext::of(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(screen));
    // With the screen gone the lines are not fetched, and m_cashUp must not be read.
    if (self) {
        RetrievalUtility retrieval;
        QStringList parameters;
        parameters << m_cashUp->guid.value_or(QString());
        co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertCashupLines"), *screen, parameters);
    }
    CashUpBloc::Period period = co_await std::move(reading);
    // Without tenders the members stay untouched, so m_loading remains true: the spinner stays and
    // Print stays disabled.
    if (!self || !period.tenders)
        co_return;
    // From here to rebuild there is no wait, so the list, its four sums and the loading flag
    // change together and no drawing mixes old with new.
    m_tenders = std::move(period.tenders);
    m_sales = period.breakdown.salesCents;
    m_petty = period.breakdown.pettyCashCents;
    m_tips = period.breakdown.tipsCents;
    m_total = period.breakdown.totalCents;
    m_loading = false;
    rebuild();
}

QCoro::Task<void> CashUpDetailScreen::printReport()
{
    // While loading, the sums are still 0 and the tenders null, so a report would come out empty.
    // The box is checked again because the cash-up may have been removed since the button was
    // drawn.
    if (!m_cashUp || !m_cashUp->isInBox() || m_loading)
        co_return;
    QPointer<CashUpDetailScreen> self(this);
    BackOfficeOutput output {VScreenContext::of(this)};
    if (documentOutput())
        output.files = *documentOutput();
    // Everything taken from the members is handed over here, before the wait. The cash-up goes in
    // as a copy, so the report does not read the live record through m_cashUp later.
    auto prepare = prepareCashupData(CashUp(*m_cashUp), service<CashUpBloc>().linesOf(m_cashUp->guid),
        service<SiteBloc>(), service<UserBloc>(), SharedTenders(m_tenders), money::amount(m_sales),
        money::amount(m_tips), money::amount(m_petty));
    CashupDTO data = co_await std::move(prepare);
    // If the screen was closed during the preparation, no report is opened.
    if (!self)
        co_return;
    // No member is used after this wait, so self needs no further test; output lives in the
    // coroutine until the viewing task ends.
    auto view = viewCashupPdf(std::move(data), service<BasketBloc>(), output);
    co_await std::move(view);
}

void CashUpDetailScreen::setPage(int page)
{
    // Rounds up to whole pages: if a page held 50, then 101 tenders would give (101 + 49) / 50 =
    // 3. No tenders would give 0, which is raised to 1 because clamp needs an upper bound not
    // below its lower one. Pages count from 0.
    const int pages = std::max(1, int((tenders().size() + CUK::tendersPerPage - 1) / CUK::tendersPerPage));
    m_page = std::clamp(page, 0, pages - 1);
    rebuild();
}

void CashUpDetailScreen::rebuild()
{
    // The old content leaves the layout now but is deleted later, because rebuild can be called
    // from a widget inside it, such as the page control through setPage, whose handler is still
    // running.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    m_layout->addWidget(m_content);
    if (!m_cashUp || !m_cashUp->isInBox()) {
        outer->addWidget(CashUpUi::emptyState(VIcon::warning, QStringLiteral("No Cash Up In Progress"),
                             QStringLiteral("Please go back and try again."), m_content),
            0, Qt::AlignTop);
        outer->addStretch();
        return;
    }
    const CashUp& c = *m_cashUp;
    auto* header = new VScreenHeader(
        {.backChevron = true},
        [this] {
            if (m_onToggleSidebar)
                m_onToggleSidebar();
        },
        [this] {
            if (m_onBack)
                m_onBack();
        },
        m_content);
    header->setTitle(QStringLiteral("Cash Up Overview"));
    header->setStatus(QString(), m_loading);
    QPointer<CashUpDetailScreen> self(this);
    // The callback draws the screen again, which asks for the permission anew. Putting that off
    // with a timer keeps a callback that arrives during this call from re-entering rebuild
    // halfway, and self is tested a second time when the timer fires.
    const bool mayPrint = checkPermissionUpdateLive(this, QStringLiteral("Allow Reprint"), [self] {
        if (self)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->rebuild();
            });
    });
    // Both values are copied into the action source, so the button's state is fixed for this
    // content; it changes only through another rebuild, as fetchData does at its end.
    const bool ready = !m_loading;
    header->setActionSource([mayPrint, ready, self](bool) {
        QList<VHeaderAction> actions;
        if (mayPrint)
            actions.append({.label = QStringLiteral("Print"),
                .icon = VIcon::print,
                .run =
                    [self] {
                        if (self)
                            runDetached(self->printReport(), QStringLiteral("Cash up report"));
                    },
                .name = QStringLiteral("printButton"),
                .compactName = QStringLiteral("printIcon"),
                .enabled = ready});
        return actions;
    });
    outer->addWidget(header);

    QVBoxLayout* v = CashUpUi::scrollingPage(outer, m_content, {0, 4, 0, 12}, 10);
    QWidget* page = v->parentWidget();
    v->addWidget(new VTableCashUpDetail(m_cashUp, page));

    v->addWidget(CashUpUi::heading(QStringLiteral("DETAILS"), page));
    auto* details = new CashUpUi::Panel(page);
    details->setObjectName(QStringLiteral("detailsBox"));
    const int width = CUK::windowWidth(this);
    // The cast gives both branches one common type, so the rest of the code can treat either
    // direction as a QBoxLayout.
    auto* detailsLayout
        = width > CUK::sidebarBreak ? static_cast<QBoxLayout*>(new QHBoxLayout(details)) : new QVBoxLayout(details);
    detailsLayout->setContentsMargins(20, 16, 20, 16);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    fields->addWidget(CashUpUi::detail(QStringLiteral("Type"),
        CUK::text(
            c.cashupType == cashup::kStoreCashUp ? QStringLiteral("Store Cash Up") : QStringLiteral("Cashier Cash Up"),
            details, 14, 600),
        details));
    // Stays empty when no user matches, and the detail is then shown without a name.
    QString completedBy;
    if (c.guid) {
        for (const auto& u : service<UserBloc>().userBox()->valuesAs<User>()) {
            if (u->guid == c.userGuid) {
                completedBy = u->fname.value_or(QString());
                break;
            }
        }
    }
    // This pair has a breakpoint of its own: name and date can share a line or be stacked
    // independently of how the figures are placed.
    auto* pair = width >= CUK::stackBreak ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    auto* by = CUK::text(completedBy, details, 14, 600);
    by->setObjectName(QStringLiteral("completedBy"));
    pair->addWidget(CashUpUi::detail(QStringLiteral("Completed By"), by, details), 1);
    pair->addWidget(
        CashUpUi::detail(QStringLiteral("Date"), CUK::text(cashup::dateAtText(c.createdAt), details, 14, 600), details),
        1);
    fields->addLayout(pair);
    if (c.note && !c.note->isEmpty())
        fields->addWidget(CashUpUi::detail(QStringLiteral("Note"), CUK::text(*c.note, details), details));
    const qint64 difference = money::cents(c.difference);
    // A completed cash-up keeps its counted cash; lines alone decide only for one that lacks it.
    const qint64 cash = c.total ? money::cents(c.total) : service<CashUpBloc>().countedCashCents(c);
    auto* figures = new QVBoxLayout;
    // The sign carries the meaning: 1250 cents reads as "Over By", -300 as "Under By" and exactly
    // 0 as balanced. Label and amount take their colour from the same value, so they cannot
    // disagree.
    auto* label
        = CUK::text(difference > 0 ? QStringLiteral("Over By")
                                   : (difference < 0 ? QStringLiteral("Under By") : QStringLiteral("Cash Up Balanced")),
            details, 13, 500, CUK::signColor(difference));
    label->setObjectName(QStringLiteral("overUnderLabel"));
    figures->addWidget(label, 0, Qt::AlignRight);
    auto* amount = CUK::text(CUK::amountText(difference), details, 24, 700, CUK::signColor(difference));
    amount->setObjectName(QStringLiteral("overUnder"));
    figures->addWidget(amount, 0, Qt::AlignRight);
    figures->addWidget(
        CUK::text(QStringLiteral("Total Cash in Till"), details, 13, 500, VKit::grey()), 0, Qt::AlignRight);
    auto* cashText = CUK::text(CUK::amountText(cash), details, 24, 700);
    cashText->setObjectName(QStringLiteral("totalCash"));
    figures->addWidget(cashText, 0, Qt::AlignRight);
    CashUpUi::placeDetails(detailsLayout, fields, figures, width > CUK::sidebarBreak);
    v->addWidget(details);

    if (m_loading) {
        // Until the period is read: not an empty one.
        auto* ring = new VSpinner(32, 4, page);
        ring->setObjectName(QStringLiteral("transactionsProgress"));
        v->addWidget(ring, 0, Qt::AlignHCenter);
    } else if (!tenders().empty()) {
        // m_page is a member and so outlives the content: a redraw for another reason shows the
        // same page. The page callback goes through setPage, which limits the number and rebuilds.
        CashUpUi::addTransactions(v, page, m_sales, m_petty, m_tips, m_total, tenders(), m_page, [self](int p) {
            if (self)
                self->setPage(p);
        });
    } else {
        v->addWidget(CashUpUi::emptyState(VIcon::fileText, QStringLiteral("No Transactions"),
            QStringLiteral("No transactions were found for this cash up."), page));
    }
    v->addStretch();
}
