/*
 * Shows one stored basket as a page in a dialog: a header with status and actions, banners that
 * link a sale to its refund, the lines and the money summary. rebuild() makes the whole page anew
 * from m_basket and the services; their change signals, the line box and a permission update all
 * reach it through the one timer m_rebuild. Two tasks run beside it: awaitLines() holds back the
 * lines until they can be read cheaply, and fetchData() asks the backend for them. Both outlive
 * the constructor, so they look at a QPointer to the page after each wait before touching it. The
 * actions themselves run in SaleActions.
 */
#include "screens/history/sale_detail_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/status_info.h"
#include "blocs/tender_bloc.h"
#include "blocs/user_bloc.h"
#include "components/v_avatar.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_display_helpers.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_product_thumb.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_status_pill.h"
#include "flows/display_helpers.h"
#include "flows/till/product_browser.h"
#include "flows/till/sales_history.h"
#include "flows/till/stored_sales.h"
#include "models/community.h"
#include "models/tender.h"
#include "models/user.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"
#include "screens/history/sale_actions.h"
#include "screens/till/till_dialog.h"
#include "store/box.h"
#include "store/store.h"
#include "store/store_error.h"
#include "sync/retrieval_utility.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Walks the box's records in order and returns the first match, so the cost grows with the box.
// The result is null for a missing guid, a missing box or no match, and callers have to check it.
template<class T> std::shared_ptr<T> firstWithGuid(const char* boxName, const std::optional<QString>& guid)
{
    // Two empty optionals compare equal, so without this return a basket with no guid to look for
    // would match the first record that has none either.
    if (!guid)
        return nullptr;
    Box* box = localStore().box(QString::fromLatin1(boxName));
    if (!box)
        return nullptr;
    for (auto& record : box->valuesAs<T>()) {
        if (record->guid == guid)
            return record;
    }
    return nullptr;
}

// Two decimals with a point whatever the locale: 2.5 gives "2.50", and a missing value reads
// "0.00" just like a real zero.
QString detailMoney(std::optional<double> value)
{
    return QString::number(value.value_or(0.0), 'f', 2);
}

// The colour goes into a copy of the label's palette rather than a style sheet, and only the text
// role is changed. Opacity is applied to the theme's onSurface colour, so the dimmer headings
// follow the theme. The parent owns the label.
QLabel* textLabel(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
    label->setPalette(palette);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // HexArgb writes the colour as #AARRGGBB. The plain name() would drop the alpha, and the line
    // would come out in the full text colour.
    line->setStyleSheet(
        QStringLiteral("background:%1;").arg(VKit::withAlpha(VPalette::roles().onSurface, 0.10).name(QColor::HexArgb)));
    return line;
}

// Takes the first letter of each name that is there: "anna" and "berg" give "AB", "anna" alone
// gives "A", and neither gives an empty text, which person() in buildSummary() reads as no
// initials to show.
QString personInitials(const std::optional<QString>& first, const std::optional<QString>& last)
{
    QString letters;
    if (first && !first->isEmpty())
        letters += first->left(1);
    if (last && !last->isEmpty())
        letters += last->left(1);
    return letters.toUpper();
}

// Ties an action to its label and icon. The name is more than a label: runAction() compares
// against the same text to choose what to start, so a renamed action has to be changed in both
// places.
struct ActionSpec
{
    SaleAction action;
    const char* name; // the menu label, and the icon button's object name
    VIcon icon;
};
const ActionSpec kActionSpecs[] = {
    {SaleAction::print, "Print", VIcon::receipt},
    {SaleAction::email, "Email", VIcon::mail},
    {SaleAction::kitchenOrder, "Reprint Kitchen Order", VIcon::chefHat},
    {SaleAction::refund, "Refund", VIcon::refund},
    {SaleAction::void_, "Void", VIcon::trash},
};
// The icon buttons' places from left to right.
const SaleAction kWideOrder[]
    = {SaleAction::email, SaleAction::print, SaleAction::kitchenOrder, SaleAction::refund, SaleAction::void_};
// An action that is not in the table falls back to the first entry, Print. A new SaleAction
// therefore needs its own row here, or it would show and run as a reprint.
const ActionSpec& specOf(SaleAction action)
{
    for (const ActionSpec& spec : kActionSpecs) {
        if (spec.action == action)
            return spec;
    }
    return kActionSpecs[0];
}

} // namespace

// The basket must not be null, as rebuild() reads it before the constructor ends. The first build
// also runs before open() has set m_dialog, so nothing in it may count on the dialog.
SaleDetailScreen::SaleDetailScreen(std::shared_ptr<Basket> basket, QWidget* parent)
    : QWidget(parent)
    , m_basket(std::move(basket))
{
    setObjectName(QStringLiteral("saleDetailScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);
    // A single shot of zero length fires once the pending events are handled. Starting it again
    // while it waits only restarts it, so a burst of change signals from several services ends in
    // one rebuild instead of one for each signal.
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &SaleDetailScreen::rebuild);
    const QObject* services[] = {&service<BasketBloc>(), &service<UserBloc>(), &service<TenderBloc>(),
        &service<ProductBloc>(), &service<CommunityBloc>(), &service<LocalConfigBloc>()};
    // The services share only QObject as a type here, and QObject has no changed() to point to;
    // the signal is therefore named by its text and looked up at run time. A misspelt name would
    // compile and only warn when it connects.
    for (const QObject* bloc : services)
        connect(bloc, SIGNAL(changed()), &m_rebuild, SLOT(start()));
    Box* lines = localStore().box(QStringLiteral("basketLineBox"));
    connect(lines, &Box::changed, &m_rebuild, qOverload<>(&QTimer::start));
    // The state is set before the task starts, so that whatever awaitLines() stores at its end is
    // not overwritten here. When the box is open and the lookup is quick, no task is needed and
    // the first rebuild() shows the lines straight away.
    if (lines->isOpening() || !linesLookupIsQuick()) {
        m_linesState = LinesState::reading;
        runDetached(awaitLines(), QStringLiteral("Sale lines"));
    }
    rebuild();
    runDetached(fetchData(), QStringLiteral("Sale detail download"));
}

SaleDetailScreen::~SaleDetailScreen() = default;

// Returns null without opening anything when there is no basket. Otherwise the page is a child of
// the dialog's card and goes with it, so a caller that keeps the pointer past a wait should hold
// it in a QPointer.
SaleDetailScreen* SaleDetailScreen::open(QWidget* anyWidgetOfWindow, std::shared_ptr<Basket> basket)
{
    if (!basket)
        return nullptr;
    QWidget* window = anyWidgetOfWindow->window();
    const int available = window->width();
    const int width = available < SaleDetailLayout::fullWidthBelow ? available - 30 : SaleDetailLayout::cardWidth;
    auto* dialog = new TillDialog(anyWidgetOfWindow, width, TillDialog::OutsideTap::ignored);
    dialog->setObjectName(QStringLiteral("saleDetailModal"));
    auto* detail = new SaleDetailScreen(std::move(basket), dialog->card());
    detail->m_dialog = dialog;
    // Leaves 90 pixels of the window free but never goes below 320: a window 800 high gives a page
    // of 710, while one 400 high gives 320 and not 310. Longer content scrolls inside m_scroll.
    detail->setFixedHeight(std::max(320, window->height() - 90));
    dialog->column()->addWidget(detail);
    // Esc leaves the sale as its close button does, while the sale is what has the keyboard (a
    // question shown over it takes Esc first).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, detail, [detail] { detail->close_(); });
    dialog->open();
    // The shortcut above answers only while the dialog or one of its children has the focus.
    // Without this call the focus could stay on the screen behind, and Esc would not reach the
    // sale.
    dialog->setFocus(Qt::PopupFocusReason);
    return detail;
}

// Goes through the window's pages from the last found to the first and takes the first that sits
// in a dialog. A page built directly, without open(), has no m_dialog and is passed over. Null
// means that no sale is shown in a dialog.
SaleDetailScreen* SaleDetailScreen::shownOver(QWidget* anyWidgetOfWindow)
{
    const auto all = anyWidgetOfWindow->window()->findChildren<SaleDetailScreen*>();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if ((*it)->m_dialog)
            return *it;
    }
    return nullptr;
}

// Does nothing for a page that has no dialog. After this call the page may be on its way out, so
// callers fetch what they still need from it beforehand.
void SaleDetailScreen::close_()
{
    if (m_dialog)
        m_dialog->dismiss();
}

// True when asking for a sale's lines will not hold up the screen: either the lookup is made
// already, or the box is small enough to make it now. With 19999 lines it is made on the spot;
// with 20000 the page waits for it in awaitLines().
bool SaleDetailScreen::linesLookupIsQuick()
{
    // Below this many lines the lookup is made at the first look in a moment.
    constexpr int madeAtOnceBelow = 20000;
    const BasketBloc& baskets = service<BasketBloc>();
    return baskets.lineLookupIsMade() || baskets.basketLineBox()->length() < madeAtOnceBelow;
}

// Gives an empty list until the lines are read, the same as for a sale that has none. Code that
// must tell the two apart has to look at m_linesState, as buildLines() does.
std::vector<std::shared_ptr<BasketLine>> SaleDetailScreen::basketLines() const
{
    if (m_linesState != LinesState::read)
        return {};
    return service<BasketBloc>().linesOf(*m_basket);
}

// Waits first for the box to open and then, for a large box, for the lookup, and stores the
// outcome in m_linesState. A StoreError from either wait ends in the failed state, so that the
// page changes its loading note instead of showing it for good.
QCoro::Task<void> SaleDetailScreen::awaitLines()
{
    QPointer<SaleDetailScreen> self(this);
    // The outcome is kept in a local because the page may be deleted during either wait; the
    // member is written only after the check of self below.
    bool read = true;
    try {
        co_await localStore().whenOpen(QStringLiteral("basketLineBox"));
        // A year of lines is looked up behind the screens, a slice per turn: waited for here,
        // rather than made whole in this turn by the page's first look.
        if (self && !linesLookupIsQuick())
            co_await service<BasketBloc>().whenLineLookupMade();
    } catch (const StoreError& e) {
        // The store reports the box's failure itself and its recovery takes over; the page says so.
        qCWarning(lcTill).noquote() << QStringLiteral("The sale's lines cannot be read: %1").arg(e.message());
        read = false;
    }
    if (!self)
        co_return;
    m_linesState = read ? LinesState::read : LinesState::failed;
    rebuild();
}

// Decided on the width of the window, not of the page. It is read again at each header build, so a
// resize alone does not switch the layout until something else causes a rebuild.
bool SaleDetailScreen::isNarrow() const
{
    return window()->width() < SaleDetailLayout::narrowBelow;
}

QString SaleDetailScreen::titleText() const
{
    return m_basket->documentNumber.value_or(QString());
}

// This and the getters below return what the last rebuild() put on the page, not a fresh reading
// of the basket. The badge is filled in both layouts, wherever the pill itself is placed.
QString SaleDetailScreen::badgeText() const
{
    return m_badge;
}

QStringList SaleDetailScreen::bannerTexts() const
{
    return m_banners;
}

QStringList SaleDetailScreen::lineTitles() const
{
    return m_lineTitles;
}

QStringList SaleDetailScreen::summaryRows() const
{
    return m_summaryRows;
}

QStringList SaleDetailScreen::actionNames() const
{
    return m_actionNames;
}

// Puts the rebuild off to a later turn of the event loop. Use this rather than rebuild() from code
// that can run while the page is being built.
void SaleDetailScreen::scheduleRebuild()
{
    m_rebuild.start();
}

// Starts the action whose table name is given; an unknown name does nothing. The tasks get their
// own share of the basket and a QPointer to the page, so they can go on waiting when the page
// closes. The reprint gets the screen context instead of the page, and the email modal, which is
// no task, gets the page itself.
void SaleDetailScreen::runAction(const QString& name)
{
    QPointer<SaleDetailScreen> self(this);
    const auto basket = m_basket;
    if (name == QStringLiteral("Print"))
        runDetached(SaleActions::printReceipt(basket, VScreenContext::of(this)), QStringLiteral("Receipt reprint"));
    else if (name == QStringLiteral("Email"))
        SaleActions::showReceiptEmailModal(this, basket);
    else if (name == QStringLiteral("Reprint Kitchen Order"))
        runDetached(SaleActions::printKitchenOrder(self, basket), QStringLiteral("Kitchen order reprint"));
    else if (name == QStringLiteral("Refund"))
        runDetached(SaleActions::refund(self, basket), QStringLiteral("Refund"));
    else if (name == QStringLiteral("Void"))
        runDetached(SaleActions::void_(self, basket), QStringLiteral("Void"));
}

// Throws the content and the header away and builds both again, so no widget in them may be kept
// across a call. The text lists are cleared first because the build appends to them; m_badge and
// m_actionNames are reset in buildHeader().
void SaleDetailScreen::rebuild()
{
    // Drops a rebuild that is already waiting, since this one covers it. It comes before the
    // build, so that a change reported during the build still gets its own rebuild.
    m_rebuild.stop();
    m_banners.clear();
    m_lineTitles.clear();
    m_summaryRows.clear();
    // takeWidget() hands the old content back to the caller, who then has to delete it. On the
    // first build there is none, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_content = new QWidget(m_scroll);
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 14, 20, 20);
    column->setSpacing(14);
    // The old header is hidden at once, so that it does not show beside the new one, but deleted
    // only from the event loop: a tap on one of its buttons may still be running further up the
    // stack.
    if (m_header) {
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(20, 16, 20, 0);
    headerColumn->addWidget(buildHeader(m_header));
    // The header goes above the scroll area, outside it, and so stays in view while the lines
    // scroll. The cast holds because the constructor gives the page a QVBoxLayout; QLayout itself
    // has no insertWidget().
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_header);

    const VColorRoles& roles = VPalette::roles();
    BasketBloc& baskets = service<BasketBloc>();
    // Adds a line of text and, when another basket is given, a button that changes over to it.
    // With a null basket the button text is not used. The style sheet names the banner's id, so
    // that the background is not passed on to the label and button inside.
    auto addBanner = [&](const QString& text, const QString& button, std::shared_ptr<Basket> other) {
        m_banners << text;
        auto* banner = new QWidget(m_content);
        banner->setObjectName(QStringLiteral("saleBanner"));
        banner->setStyleSheet(QStringLiteral("#saleBanner{background:%1;border-radius:10px;}")
                                  .arg(VKit::withAlpha(roles.primary, 0.10).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 10, 10);
        auto* label = textLabel(text, 14, 500, banner);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        if (other) {
            QPointer<SaleDetailScreen> self(this);
            row->addWidget(new VSecondaryButton(
                [self, other] {
                    if (!self)
                        return;
                    // The window is fetched before close_(), because the page may not be there to
                    // ask afterwards. It serves as the anchor for the next dialog.
                    QWidget* window = self->window();
                    self->close_();
                    SaleDetailScreen::open(window, other);
                },
                button, {}, banner));
        }
        column->addWidget(banner);
    };
    // A basket that carries an original guid is shown as a refund. The original is looked up on
    // this till only; when it is not found the banner says so and has no button.
    if (isShownText(m_basket->originalGuid)) {
        const auto original = baskets.basketByGuid(m_basket->originalGuid);
        if (original)
            addBanner(QStringLiteral("Refund of Sale (") + original->documentNumber.value_or(QString())
                    + QStringLiteral(")."),
                QStringLiteral("View Original"), original);
        else
            addBanner(QStringLiteral("Refund of a sale that is not on this till."), QString(), nullptr);
    }
    if (m_basket->guid) {
        // Only a refund that was completed: one still open at the till, or discarded, refunded
        // nothing, and the sale still offers its refund.
        if (const std::shared_ptr<Basket> refund = baskets.completedRefundOf(*m_basket))
            addBanner(QStringLiteral("This sale has been refunded. View Refund (")
                    + refund->documentNumber.value_or(QString()) + QStringLiteral(")."),
                QStringLiteral("View Refund"), refund);
    }

    auto* card = new QWidget(m_content);
    card->setObjectName(QStringLiteral("saleCard"));
    card->setStyleSheet(QStringLiteral("#saleCard{background:%1;border:1px solid %2;border-radius:14px;}")
                            .arg(roles.surface.name(), VKit::withAlpha(roles.onSurface, 0.10).name(QColor::HexArgb)));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 12, 16, 16);
    cardColumn->setSpacing(10);
    buildLines(cardColumn, card);
    buildSummary(cardColumn, card);
    column->addWidget(card);
    column->addStretch(1);
    // Handed over once it is filled, so that the scroll area sizes it with its layout in place.
    // From here the scroll area owns it, until the next rebuild takes it back.
    m_scroll->setWidget(m_content);
}

// Builds the back button, title block and actions, and also sets m_badge and m_actionNames. The
// permissions and the connection are read here on each build, so an action appears or disappears
// only with a rebuild.
QWidget* SaleDetailScreen::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QPointer<SaleDetailScreen> self(this);
    row->addWidget(new VBackIcon(
                       [self] {
                           if (self)
                               self->close_();
                       },
                       {}, header),
        0, Qt::AlignTop);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    if (!m_basket->isSynced) {
        auto* cloud = new QLabel(header);
        cloud->setObjectName(QStringLiteral("unsyncedIcon"));
        cloud->setPixmap(VIcons::pixmap(VIcon::cloudUpload, QColor(0xFF, 0x98, 0x00), 20));
        cloud->setFixedSize(20, 20);
        cloud->setScaledContents(true);
        first->addWidget(cloud);
    }
    first->addWidget(textLabel(titleText(), 22, 600, header));
    // The pill is made in both layouts and placed once: beside the number on a wide window, on a
    // row of its own under the date on a narrow one.
    const StatusInfo status = statusInfoFor(*m_basket, StatusDisplay::saleDetail);
    m_badge = status.label;
    auto* badge = new VStatusPill(status.label, QColor::fromRgba(status.color), header);
    badge->setObjectName(QStringLiteral("statusBadge"));
    const bool narrow = isNarrow();
    if (!narrow)
        first->addWidget(badge);
    // m_isLoading covers the whole download, but the spinner is limited to sales and voids, the
    // same statuses for which fetchData() has lines to ask for.
    if (m_isLoading && (m_basket->status == BasketStatus::sale || m_basket->status == BasketStatus::voided))
        first->addWidget(new VSpinner(16, 2, header));
    first->addStretch(1);
    titleBlock->addLayout(first);
    titleBlock->addWidget(textLabel(saleDetailDateText(saleMadeWhen(*m_basket)), 14, 400, header, 0.6));
    if (narrow)
        titleBlock->addWidget(badge, 0, Qt::AlignLeft);
    row->addLayout(titleBlock, 1);

    SaleActionRights rights;
    // The callback schedules a rebuild instead of running it, because this call is itself made
    // inside one: a direct rebuild() here would replace the header while it is being filled.
    rights.allowReprint = checkPermissionUpdateLive(this, QStringLiteral("Allow Reprint"), [self] {
        if (self)
            self->scheduleRebuild();
    });
    rights.allowSale = checkPermission(this, QStringLiteral("Allow Sale"));
    rights.online = service<LocalConfigBloc>().isOnline();
    rights.hasPrinters = !receiptPrinters().empty();
    rights.refundOrHasRefund = service<BasketBloc>().isRefundOrHasRefund(*m_basket);
    m_actionNames.clear();
    const QColor red(0xE5, 0x39, 0x35);
    const auto actions = saleActionsFor(*m_basket, rights, narrow);
    // The narrow menu lists the actions in the order saleActionsFor() returns them. The wide row
    // below takes only their presence from that list, and their order from kWideOrder.
    if (narrow) {
        QList<VPopupMenuItem> items;
        for (SaleAction action : actions) {
            const ActionSpec& spec = specOf(action);
            const QString name = QString::fromLatin1(spec.name);
            m_actionNames << name;
            VPopupMenuItem item;
            item.icon = spec.icon;
            item.label = name;
            item.textColor = action == SaleAction::void_ ? red : VPalette::roles().onSurface;
            // The queued call runs the action in a later turn of the event loop, when the menu's
            // handling of the tap has returned. An action that opens a dialog or closes the page
            // then does not do so from inside the menu.
            item.onTap = [self, name] {
                if (self)
                    QMetaObject::invokeMethod(
                        self,
                        [self, name] {
                            if (self)
                                self->runAction(name);
                        },
                        Qt::QueuedConnection);
            };
            items << item;
        }
        if (!items.isEmpty()) {
            auto* menu = new VPopupMenuButton(VIcon::moreHorizontal, QString(), items, {}, header);
            menu->setObjectName(QStringLiteral("saleActionsMenu"));
            row->addWidget(menu, 0, Qt::AlignTop);
        }
    } else {
        // Every action has its place whether it is offered or not, so that no button moves under
        // the cashier's finger between one sale and the next (a refunded sale has no Refund).
        for (SaleAction action : kWideOrder) {
            const ActionSpec& spec = specOf(action);
            const QString name = QString::fromLatin1(spec.name);
            // A place without an action gets an empty widget of the button's size, 42 by 42. It is
            // not added to m_actionNames, which lists only what can be tapped.
            if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
                auto* place = new QWidget(header);
                place->setObjectName(QStringLiteral("actionPlace_") + name);
                place->setFixedSize(42, 42);
                row->addWidget(place, 0, Qt::AlignTop);
                continue;
            }
            m_actionNames << name;
            auto options
                = VButtonIconOptions::plain(action == SaleAction::void_ ? red : VPalette::roles().onSurface, 22);
            options.backgroundColor = VKit::withAlpha(VPalette::roles().onSurface, 0.06);
            auto* button = new VButtonIcon(
                spec.icon,
                [self, name] {
                    if (self)
                        self->runAction(name);
                },
                options, header);
            button->setObjectName(name);
            button->setToolTip(name);
            button->setFixedSize(42, 42);
            row->addWidget(button, 0, Qt::AlignTop);
        }
    }
    return header;
}

// Shows a note while the lines are being read or when that failed, and nothing at all for a sale
// without lines. Otherwise it adds one row for each entry of saleLineRows(), which need not match
// the stored lines one to one.
void SaleDetailScreen::buildLines(QVBoxLayout* column, QWidget* parent)
{
    if (m_linesState != LinesState::read) {
        auto* note
            = new QLabel(m_linesState == LinesState::reading ? QStringLiteral("Loading the sale's items...")
                                                             : QStringLiteral("The sale's items could not be read."),
                parent);
        note->setObjectName(QStringLiteral("linesNote"));
        note->setAlignment(Qt::AlignCenter);
        note->setMinimumHeight(120);
        column->addWidget(note);
        return;
    }
    const auto lines = basketLines();
    if (lines.empty())
        return;
    BasketBloc& baskets = service<BasketBloc>();
    const auto rows = saleLineRows(
        lines, [&baskets](const std::optional<QString>& guid) { return baskets.productByGuid(guid); },
        [](const Product& product) { return getVariantProductName(HelperContext(), product); });
    auto* panel = new QWidget(parent);
    panel->setMinimumHeight(rows.empty() ? 0 : 250);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SaleLineRow& line = rows[i];
        m_lineTitles << line.title;
        auto* rowWidget = new QWidget(panel);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(12);
        // The product pointer is used without a check, so saleLineRows() has to fill it in for
        // each row. A product without a guid gets the grey tile instead of a category colour.
        const QColor colour = line.product->guid ? categoryColor(HelperContext(), *line.product) : VKit::grey();
        auto* thumb = new VProductThumb(colour, productLetters(line.product->name), 40, rowWidget);
        thumb->loadPicture(line.product->imagePath);
        row->addWidget(thumb, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = textLabel(line.title, 15, 600, rowWidget);
        texts->addWidget(title);
        for (const QString& detail : line.details)
            texts->addWidget(textLabel(detail, 12, 400, rowWidget, 0.6));
        row->addLayout(texts, 1);
        auto* prices = new QVBoxLayout;
        prices->setSpacing(2);
        auto* price = textLabel(line.priceText, 15, 600, rowWidget);
        price->setAlignment(Qt::AlignRight);
        prices->addWidget(price);
        // The struck-through list price is shown only when the row brings a text for it; an empty
        // text means there is no second price to show.
        if (!line.listPriceText.isEmpty()) {
            auto* list = new QLabel(line.listPriceText, rowWidget);
            QFont struck = VKit::font(12, 400);
            struck.setStrikeOut(true);
            list->setFont(struck);
            QPalette palette = list->palette();
            palette.setColor(QPalette::WindowText, VPalette::roles().primary);
            list->setPalette(palette);
            list->setAlignment(Qt::AlignRight);
            prices->addWidget(list);
        }
        prices->addStretch(1);
        row->addLayout(prices);
        panelColumn->addWidget(rowWidget);
        // Dividers go between rows only, so three rows get two. The one that closes the whole
        // block is added after the panel.
        if (i + 1 < rows.size())
            panelColumn->addWidget(divider(panel));
    }
    panelColumn->addStretch(1);
    column->addWidget(panel);
    column->addWidget(divider(parent));
}

QString SaleDetailScreen::productLetters(const std::optional<QString>& name)
{
    return productTileText(name, 4);
}

// Adds the people, the note, the amounts and the tenders from top to bottom. The helpers person()
// and amount() also append "label: value" to m_summaryRows, so that list keeps the order seen on
// the page.
void SaleDetailScreen::buildSummary(QVBoxLayout* column, QWidget* parent)
{
    const auto cashier = firstWithGuid<User>("userBox", m_basket->cashierGuid);
    // isShownText() is asked first because the guid is dereferenced right after; the note further
    // down is guarded in the same way.
    const auto customer = isShownText(m_basket->communityGuid)
        ? service<CommunityBloc>().communityByGuid(*m_basket->communityGuid)
        : nullptr;
    auto* people = new QHBoxLayout;
    people->setSpacing(30);
    auto person = [&](const QString& heading, const QString& name, const QString& initials, const QColor& colour,
                      const std::optional<QString>& picture) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(textLabel(heading, 12, 600, parent, 0.6));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        const bool hasPicture = isShownText(picture);
        // An avatar needs initials or a picture. For a cashier who is not in the user box both are
        // missing, so the heading stands with no avatar.
        if (!initials.isEmpty() || hasPicture) {
            auto* avatar = new VAvatar(initials, colour, QSize(32, 32), VAvatar::Shape::circle, parent);
            avatar->setObjectName(heading.toLower() + QStringLiteral("Avatar"));
            // The person's picture where there is one; the initials stand in until it loads.
            if (hasPicture)
                avatar->loadPicture(picture);
            line->addWidget(avatar);
        }
        line->addWidget(textLabel(name, 14, 500, parent));
        line->addStretch(1);
        block->addLayout(line);
        people->addLayout(block);
        m_summaryRows << heading + QStringLiteral(": ") + name;
    };
    const std::optional<QString> cashierFirst = cashier ? cashier->fname : std::nullopt;
    const std::optional<QString> cashierLast = cashier ? cashier->sname : std::nullopt;
    person(QStringLiteral("Cashier"),
        cashierFirst.value_or(QString()) + QLatin1Char(' ') + cashierLast.value_or(QString()),
        personInitials(cashierFirst, cashierLast), QColor(0x60, 0x7D, 0x8B),
        cashier ? cashier->imagePath : std::nullopt);
    // The customer block is left out when the record has no name of any kind. With only a contact
    // name, say "anna" "berg", the text reads "Unknown Customer" and the avatar shows "AB".
    if (customer && (isShownText(customer->name) || isShownText(customer->fname) || isShownText(customer->sname))) {
        // One name for the customer on the page, the slip and the invoice: the avatar's letters are
        // those of the name beside it, the contact's only for a customer without a name.
        const bool named = customer->name && !customer->name->isEmpty();
        person(QStringLiteral("Customer"), named ? *customer->name : QStringLiteral("Unknown Customer"),
            named ? VAvatar::initialsOf(*customer->name) : personInitials(customer->fname, customer->sname),
            QColor(0x21, 0x96, 0xF3), customer->imagePath);
    }
    people->addStretch(1);
    column->addLayout(people);
    column->addWidget(divider(parent));
    if (isShownText(m_basket->note)) {
        column->addWidget(textLabel(QStringLiteral("Note"), 12, 600, parent, 0.6));
        auto* note = textLabel(*m_basket->note, 14, 400, parent, 0.75);
        note->setWordWrap(true);
        column->addWidget(note);
        column->addWidget(divider(parent));
        m_summaryRows << QStringLiteral("Note: ") + *m_basket->note;
    }
    // Adds one row with the label on the left and the value on the right. The icon's object name
    // comes from the label, so "Discount" gives "discountIcon"; changing a label changes that name
    // too.
    auto amount = [&](const QString& label, const QString& value, bool strong = false,
                      std::optional<std::pair<VIcon, QColor>> icon = std::nullopt) {
        auto* row = new QHBoxLayout;
        if (icon) {
            auto* mark = new QLabel(parent);
            mark->setObjectName(label.toLower() + QStringLiteral("Icon"));
            mark->setPixmap(VIcons::pixmap(icon->first, icon->second, 18));
            row->addWidget(mark);
            row->addSpacing(6);
        }
        row->addWidget(textLabel(label, strong ? 16 : 14, strong ? 700 : 500, parent));
        row->addStretch(1);
        row->addWidget(textLabel(value, strong ? 16 : 14, strong ? 700 : 500, parent));
        column->addLayout(row);
        m_summaryRows << label + QStringLiteral(": ") + value;
    };
    // Rows that add up as they stand: the stored VAT is that of what was charged. A void keeps the
    // figures it voided in its record, and shows what it totals: nothing.
    if (m_basket->status == BasketStatus::voided) {
        amount(QStringLiteral("Subtotal"), money::text(0));
        amount(QStringLiteral("VAT"), money::text(0));
    } else {
        // The subtotal is not a stored figure: it is worked out here from the total, VAT, tip and
        // discount, each turned into cents first.
        amount(QStringLiteral("Subtotal"),
            money::text(money::subtotalRowCents(money::cents(m_basket->incl), money::cents(m_basket->vat),
                money::cents(m_basket->tip), money::cents(m_basket->discount))));
        // Discount and tip get a row only when they are set and not zero. A negative value still
        // counts as set and is shown.
        if (m_basket->discount.value_or(0.0) != 0)
            amount(QStringLiteral("Discount"), saleDiscountText(*m_basket), false,
                std::make_pair(VIcon::tag, QColor(0x21, 0x96, 0xF3)));
        if (m_basket->tip.value_or(0.0) != 0)
            amount(QStringLiteral("Tip"), detailMoney(m_basket->tip), false,
                std::make_pair(VIcon::handCoins, QColor(0xE9, 0x1E, 0x63)));
        amount(QStringLiteral("VAT"), detailMoney(m_basket->vat));
    }
    amount(QStringLiteral("Total"), detailMoney(m_basket->incl), true);
    column->addWidget(divider(parent));
    // One row for each standing tender, named after its title: "Cash" gives "Cash Tendered". A
    // tender without a title reads "Tender Tendered", and one without an amount reads "0.00".
    for (const auto& tender : service<TenderBloc>().standingTendersOf(m_basket->guid.value_or(QString())))
        amount(tender->title.value_or(QStringLiteral("Tender")) + QStringLiteral(" Tendered"),
            detailMoney(tender->amount));
    amount(QStringLiteral("Tendered Total"), detailMoney(m_basket->tenderTotal));
    amount(QStringLiteral("Change"), detailMoney(m_basket->tenderChange));
}

// Asks the backend for the lines of this sale and shows the spinner meanwhile. The screen context
// is taken before the first wait and held by the task, so it stays valid even when the page is
// closed during a request.
QCoro::Task<void> SaleDetailScreen::fetchData()
{
    QPointer<SaleDetailScreen> self(this);
    auto screen = VScreenContext::of(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(screen));
    if (!self)
        co_return;
    // Set only after the connection check, so the spinner stands for the download alone. The
    // rebuild is called directly to show it before the first request starts.
    m_isLoading = true;
    rebuild();
    const Basket& basket = *m_basket;
    QStringList guids;
    const double incl = basket.incl.value_or(0.0);
    // A sale with a positive total, or a void, asks for its own lines. A total below zero marks a
    // refund: at -12.50 the original's lines are fetched first and then its own. A sale of exactly
    // zero and baskets of other statuses leave the list empty, and nothing is asked for.
    if ((basket.status == BasketStatus::sale && incl > 0) || basket.status == BasketStatus::voided) {
        guids << basket.guid.value_or(QString());
    } else if (basket.status == BasketStatus::sale && incl < 0) {
        guids << basket.originalGuid.value_or(QString()) << basket.guid.value_or(QString());
    }
    RetrievalUtility utility;
    for (const QString& guid : guids) {
        // A basket without a guid has no lines on the backend to ask for.
        if (guid.isEmpty() || guid == QStringLiteral("null"))
            continue;
        QStringList parameters;
        parameters << guid;
        co_await utility.fetchUpsert(QStringLiteral("fetchUpsertBasketLines"), *screen, parameters);
        if (!self)
            co_return;
    }
    // Reached also when the list was empty or all its guids were skipped, so the spinner goes away
    // in those cases too. The rebuild after it reads the lines again.
    m_isLoading = false;
    rebuild();
}
