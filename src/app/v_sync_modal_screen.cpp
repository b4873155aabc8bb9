/*
 * Counts the records in the local store that the backend is still owed, groups them into labelled
 * rows tied to upload steps, and shows them in a centred panel over its parent. Store changes lead
 * to one queued rebuild, which counts again and replaces the panel's whole content instead of
 * editing rows in place. A row's button runs that row's steps one after another in a detached
 * task; what the steps change in the watched boxes comes back through the same rebuild. Stock and
 * balance changes whose outcome is in doubt get a section of their own, where a manager's answer
 * is handed to the bloc that holds them.
 */
#include "app/v_sync_modal_screen.h"

#include <QKeyEvent>

#include "blocs/community_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "blocs/supplier_order_bloc.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"

#include "app/shell_icons.h"
#include "backend/detached_task.h"
#include "backend/owed_to_backend.h"
#include "blocs/bloc.h"
#include "blocs/permission_checks.h"
#include "components/v_back_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "flows/checks_waiting.h"
#include "models/advise.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/community.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/tender.h"
#include "models/v_category.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/store.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kCornerRadius = 30;

// The boxes whose changes trigger a recount. The names must match the ones the boxes are opened
// under, the same strings that recordsOf is given. The list is built on the first call and handed
// out by reference after that.
const QStringList& watchedBoxes()
{
    static const QStringList names
        = {QStringLiteral("productBox"), QStringLiteral("compositeBox"), QStringLiteral("productTagJoinBox"),
            QStringLiteral("attributeBox"), QStringLiteral("attributeLineBox"), QStringLiteral("categoryBox"),
            QStringLiteral("brandBox"), QStringLiteral("productTagBox"), QStringLiteral("basketBox"),
            QStringLiteral("basketLineBox"), QStringLiteral("tenderBox"), QStringLiteral("cashUpBox"),
            QStringLiteral("cashUpLineBox"), QStringLiteral("communityBox"), QStringLiteral("adviseBox"),
            QStringLiteral("generalSettingBox"), QStringLiteral("stockTakeBox"), QStringLiteral("stockTakeLineBox")};
    return names;
}

// Reads a whole box for counting. A box that is not open yields an empty list, so drawing the
// panel never opens one, and a std::exception from the store also ends as an empty list: the row
// then shows 0 and the rest of the panel is still built.
template<class T> std::vector<std::shared_ptr<T>> recordsOf(const char* boxName)
{
    try {
        Store& store = localStore();
        const QString name = QString::fromLatin1(boxName);
        if (!store.isBoxOpen(name))
            return {};
        return store.box(name)->valuesAs<T>();
    } catch (const std::exception&) {
        return {};
    }
}

// Leaves the decision to owesTheBackend, so a record sent once and changed later can count again
// if that rule says so.
template<class T> int waitingIn(const char* boxName)
{
    int count = 0;
    for (const auto& record : recordsOf<T>(boxName))
        count += owesTheBackend(*record) ? 1 : 0;
    return count;
}

// What only the card terminal's own pass sends, and only once.
int advicesWaiting()
{
    // Looks at the uploaded flag alone and not at owesTheBackend, so an advice drops out of the
    // count for good once it is marked uploaded, whatever changes on it later.
    int count = 0;
    for (const auto& advice : recordsOf<Advise>("adviseBox"))
        count += advice->isUploaded ? 0 : 1;
    return count;
}

// The upload pass's own selection of baskets: neither open (1) nor status 0; no status passes.
bool isSendableBasketStatus(const std::optional<qint64>& status)
{
    // The test for a missing status has to come first: the comparisons after it dereference the
    // optional, which is undefined when it is empty.
    return !status || (*status != BasketStatus::none && *status != BasketStatus::open);
}

QColor queueGreen()
{
    return QColor(0x2E, 0xA0, 0x4F);
}

QColor queueOrange()
{
    return QColor(0xF5, 0x8B, 0x1F);
}

// The label belongs to the parent widget and goes with it. Only the text colour is changed, on a
// copy of the label's own palette, so its other colours stay as they were.
QLabel* queueText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// A rounded, bordered box that holds the rows of a queue.
class QueueBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The colours are read on each paint and not stored, so a changed palette shows at the next
    // repaint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 16, roles.background, roles.tertiary);
    }
};

// The state button of a row: a green tick when clear, an orange upload cloud when pending.
class StateButton : public QWidget
{
public:
    // The pending state is fixed for the button's life; a change of state arrives as a new button
    // from the next rebuild. A press calls the callback in both states, so a row with a green tick
    // can still be told to upload.
    StateButton(bool pending, std::function<void()> onPressed, QWidget* parent)
        : QWidget(parent)
        , m_pending(pending)
        , m_onPressed(std::move(onPressed))
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setToolTip(pending ? QStringLiteral("Upload now") : QStringLiteral("Nothing waiting"));
    }
    bool isPending() const { return m_pending; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_pending ? queueOrange() : queueGreen();
        painter.setPen(Qt::NoPen);
        painter.setBrush(VKit::withAlpha(color, m_hovered ? 0.22 : 0.12));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // A 20 pixel icon at offset 8 sits in the middle of the 36 pixel button (8 + 20 + 8). The
        // device pixel ratio is passed along so that the icon is drawn for the screen's real
        // resolution.
        painter.drawPixmap(8, 8,
            ShellIcons::pixmap(
                m_pending ? ShellIcon::cloudUpload : ShellIcon::checkCircle, color, 20, devicePixelRatioF()));
    }
    void enterEvent(QEnterEvent*) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        m_hovered = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the widget that was pressed even if the pointer has left it, so
        // the position is checked: dragging off the button before letting go cancels the press. An
        // empty callback is skipped, as calling it would throw.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onPressed)
            m_onPressed();
    }

private:
    bool m_pending;
    bool m_hovered = false;
    std::function<void()> m_onPressed;
};

// A one pixel line, inset by 16 on both sides to start where the row text starts: in a box 400
// wide it runs from 16 to 384.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(16, 0, -16, 0), VPalette::roles().tertiary);
    }
};

} // namespace

// Returns the same twelve rows in the same order each time, including those with nothing waiting.
// A row's number and its pending flag are worked out separately, because some records are counted
// without making the row pending. Nothing is changed in the store.
std::vector<PendingUploadRow> VSyncModalScreen::cloudQueue()
{
    const int products = waitingIn<Product>("productBox");
    const int composites = waitingIn<Composite>("compositeBox");
    const int tagJoins = waitingIn<ProductTagJoin>("productTagJoinBox");
    const int attributes = waitingIn<Attribute>("attributeBox") + waitingIn<AttributeLine>("attributeLineBox");
    const int categories = waitingIn<VCategory>("categoryBox");
    const int brands = waitingIn<Brand>("brandBox");
    const int productTags = waitingIn<ProductTag>("productTagBox");
    const int tenders = waitingIn<Tender>("tenderBox");
    const int cashUps = waitingIn<CashUp>("cashUpBox") + waitingIn<CashUpLine>("cashUpLineBox");
    const int communities = waitingIn<Community>("communityBox");
    const int advices = advicesWaiting();

    // Two tallies of owed baskets: the counted one leaves out open baskets and feeds the number
    // shown, the tested one also leaves out status none and feeds the pending flag. One owed
    // basket of status none, with no lines, shows 1 but keeps the green tick. A basket without a
    // status goes into both.
    int countedBaskets = 0;
    int testedBaskets = 0;
    QSet<QString> sendableBasketGuids;
    // Sales the backend has: a line changed since (a refund's, a void's) goes as an update.
    QSet<QString> sentSaleGuids;
    // The baskets must be gone through before the lines, since the two guid sets filled here
    // decide which lines count.
    for (const auto& basket : recordsOf<Basket>("basketBox")) {
        // This stands before the check for owing because a sale that is fully sent owes nothing
        // and would be skipped, yet its guid is needed for lines changed afterwards. A sale that
        // was sent and owes again can be in both sets.
        if (basket->isUploaded && basket->guid && isSendableBasketStatus(basket->status))
            sentSaleGuids.insert(*basket->guid);
        if (!owesTheBackend(*basket))
            continue;
        if (basket->status != BasketStatus::open)
            ++countedBaskets;
        if (isSendableBasketStatus(basket->status)) {
            ++testedBaskets;
            if (basket->guid)
                sendableBasketGuids.insert(*basket->guid);
        }
    }
    // An owed line counts if its basket is itself about to be sent, or if line and sale were both
    // uploaded before and the line has changed since. A line that meets both conditions counts
    // once. An owed, completed sale with three owed lines therefore adds 1 + 3 = 4 to the Baskets
    // row. Lines without a basket guid are passed over.
    int countedLines = 0;
    for (const auto& line : recordsOf<BasketLine>("basketLineBox")) {
        if (!line->basketGuid || !owesTheBackend(*line))
            continue;
        if (sendableBasketGuids.contains(*line->basketGuid)
            || (line->isUploaded && sentSaleGuids.contains(*line->basketGuid)))
            ++countedLines;
    }

    // Completed stock takes, and their lines, that the completion could not send.
    int stockTakes = 0;
    // What counts as unsent is the bloc's own rule, so without a registered bloc the row stays at
    // 0. Takes and lines go into one number: a take with two lines, all unsent, shows 3.
    if (ServiceRegistry::current().has<StockTakeBloc>()) {
        StockTakeBloc& takes = service<StockTakeBloc>();
        for (const auto& take : recordsOf<StockTake>("stockTakeBox"))
            stockTakes += takes.isUnsentCompleteTake(*take) ? 1 : 0;
        for (const auto& line : recordsOf<StockTakeLine>("stockTakeLineBox"))
            stockTakes += takes.isUnsentLineOfCompleteTake(*line) ? 1 : 0;
    }

    // Supplier documents completed here that the backend has not processed, and deletes it has not taken.
    int supplierDocuments = 0;
    // The two conditions are joined with "or", so a document that is both unprocessed and waiting
    // to be deleted counts once.
    for (const auto& document : recordsOf<SupplierOrder>("supplierOrderBox"))
        supplierDocuments += SupplierOrderBloc::stateOf(*document) == SupplierDocumentState::pending
                || SupplierOrderBloc::isPendingDelete(*document)
            ? 1
            : 0;

    using S = UploadStep;
    // Each entry holds the label, the number shown, the pending flag and the steps, which run in
    // the order written here. Tag joins add to the Products number but do not make that row
    // pending: two products and three joins show 5 and pending, three joins alone show 3 and a
    // tick. Baskets and Tenders name the same step, so pressing either button runs the same
    // upload.
    return {
        {QStringLiteral("Products"), products + composites + tagJoins, products + composites >= 1,
            {S::products, S::composites, S::variantJoins, S::productTagJoins}},
        {QStringLiteral("Attribute & Attribute Values"), attributes, attributes >= 1,
            {S::attributes, S::attributeLines}},
        {QStringLiteral("Categories"), categories, categories >= 1, {S::categories}},
        {QStringLiteral("Brands"), brands, brands >= 1, {S::brands}},
        {QStringLiteral("Product Tags"), productTags, productTags >= 1, {S::productTags}},
        {QStringLiteral("Baskets"), countedBaskets + countedLines, testedBaskets + countedLines >= 1,
            {S::basketTendersAndLines}},
        {QStringLiteral("Tenders"), tenders, tenders >= 1, {S::basketTendersAndLines}},
        {QStringLiteral("Cash Ups"), cashUps, cashUps >= 1, {S::cashUps, S::cashUpLines}},
        {QStringLiteral("Customers & Suppliers"), communities, communities >= 1, {S::communities}},
        {QStringLiteral("Adumo Transactions"), advices, advices >= 1, {S::saf}},
        {QStringLiteral("Stock Takes"), stockTakes, stockTakes >= 1, {S::stockTakes, S::stockTakeLines}},
        {QStringLiteral("Supplier Documents"), supplierDocuments, supplierDocuments >= 1, {S::supplierDocuments}},
    };
}

namespace {

// Whole quantities are written without decimals, others with three: 3 gives "3" and 2.5 gives
// "2.500". The tolerance absorbs floating-point residue, so 2.9999999999 still reads "3".
QString quantityText(double qty)
{
    return QString::number(qty, 'f', std::fabs(qty - std::round(qty)) < 1e-9 ? 0 : 3);
}

// Works on finished text, so it serves quantities and money alike. Anything without a leading
// minus gets a plus, zero included: "-2" stays as it is, "0" becomes "+0".
QString signedText(const QString& text)
{
    return text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text;
}

// One row to check: what the till holds and owes against what the cloud holds now; `what` is
// "Stock" or "Balance", `figure` writes a quantity or an amount.
// `more` is what the till owes of it besides the change in doubt, made since and held behind it.
template<class Check, class Figure, class Amount>
QString checkText(const QString& what, const QString& name, const Check& check, Figure figure, Amount more)
{
    // With the file lost, the base and the owed change mean nothing, so only the posted figure is
    // written and the rest, `more` included, is left out.
    if (check.fileLost)
        return QStringLiteral("%1 of %2: the till holds %3, what it owes the cloud is not known")
            .arg(what, name, figure(check.posted));
    // All values go into one arg() call, which fills the places in a single pass. Chained calls
    // would take a "%1" inside a product or customer name for a place to fill. A missing cloud
    // figure is shown as "-".
    QString text
        = QStringLiteral("%1 of %2: till's base %3, posted %4, cloud now %5, change owed %6")
              .arg(what, name, figure(check.base), figure(check.posted),
                  check.backendNow ? figure(*check.backendNow) : QStringLiteral("-"), signedText(figure(check.owed)));
    // Zero adds nothing to the text. With 5 owed in all and 3 of it in doubt, `more` is 2 and the
    // row ends "change owed +3, and +2 since, sent after it".
    if (more != Amount {})
        text += QStringLiteral(", and %1 since, sent after it").arg(signedText(figure(more)));
    return text;
}

} // namespace

// Lists the stock checks first and the balance checks after them, each group led by a note if its
// file was set aside. A note has an empty key, since there is nothing to settle on it. A bloc that
// is not registered adds no rows.
std::vector<ToCheckRow> VSyncModalScreen::toCheck()
{
    std::vector<ToCheckRow> rows;
    if (ServiceRegistry::current().has<OnhandBloc>()) {
        const OnhandBloc& stock = service<OnhandBloc>();
        if (!stock.keptAsideFile().isEmpty())
            rows.push_back({ToCheckRow::Kind::note, {},
                QStringLiteral("The stock owed to the cloud could not be read (kept as %1): each product below "
                               "is held until it is checked")
                    .arg(stock.keptAsideFile())});
        // The product bloc only supplies names. Without it, or for a product that is unknown or
        // has no name, the row shows the guid, so a check is never dropped for lack of a name.
        const ProductBloc* products = ServiceRegistry::current().has<ProductBloc>() ? &service<ProductBloc>() : nullptr;
        for (const OnhandBloc::Check& check : stock.toCheck()) {
            const auto product = products ? products->productByGuid(check.productGuid) : nullptr;
            const QString name = product && product->name ? *product->name : check.productGuid;
            // The part of the key before the first slash, together with the product guid, finds
            // the stock record. What that record owes in all, less the change in doubt, is what
            // came later. In floating point 0.3 less the sum of 0.1 and 0.2 leaves a tiny
            // remainder; the rounding turns it into zero, which checkText then leaves out.
            const auto record = stock.onhandOf(check.key.section(QLatin1Char('/'), 0, 0), check.productGuid);
            // Whole thousandths, so that a sum of quantities that is nothing shows nothing.
            const double more = record ? std::round((stock.owedOf(*record) - check.owed) * 1000) / 1000 : 0.0;
            rows.push_back({ToCheckRow::Kind::stock, check.key,
                checkText(
                    QStringLiteral("Stock"), name, check, [](double qty) { return quantityText(qty); }, more)});
        }
    }
    if (ServiceRegistry::current().has<CommunityBloc>()) {
        const CommunityBloc& customers = service<CommunityBloc>();
        if (!customers.keptAsideBalanceFile().isEmpty())
            rows.push_back({ToCheckRow::Kind::note, {},
                QStringLiteral("The balances owed to the cloud could not be read (kept as %1): each customer "
                               "below is held until it is checked")
                    .arg(customers.keptAsideBalanceFile())});
        for (const CommunityBloc::BalanceCheck& check : customers.balanceChecks()) {
            const QString name = check.name.isEmpty() ? check.customerGuid : check.name;
            // Whole cents, so no rounding is needed: 1500 owed with 1000 in doubt leaves 500. With
            // the file lost the difference is not worked out, as checkText does not show it.
            const qint64 more = check.fileLost ? 0 : customers.owedBalanceOf(check.customerGuid) - check.owed;
            rows.push_back({ToCheckRow::Kind::balance, check.customerGuid,
                checkText(
                    QStringLiteral("Balance"), name, check, [](qint64 cents) { return money::text(cents); }, more)});
        }
    }
    return rows;
}

// Counts the advices that are not deleted, uploaded or not, whereas the cloud queue counts those
// not uploaded. Three undeleted advices, one of them uploaded, give 3 here and 2 there.
int VSyncModalScreen::safQueueSize()
{
    int count = 0;
    for (const auto& advice : recordsOf<Advise>("adviseBox"))
        count += advice->deletedAt.isValid() ? 0 : 1;
    return count;
}

// Below 700 the panel fills the parent but for 30 pixels, from there on it is 500 wide: 400 gives
// 370, 1000 gives 500. The same limit of 700 picks the narrow margins in rebuild, so the two must
// change together.
int VSyncModalScreen::panelWidthFor(int availableWidth)
{
    return availableWidth < 700 ? availableWidth - 30 : 500;
}

VSyncModalScreen::VSyncModalScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("syncModalScreen"));
    BarServices::watchBoxes(this, watchedBoxes(), [this] {
        // One recount for every change made in the same turn of the event loop.
        if (m_rebuildQueued)
            return;
        // The flag is cleared before the rebuild runs, so a change that arrives during it queues
        // another one. The screen is the context of the queued call, which Qt drops if the screen
        // is destroyed first.
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_rebuildQueued = false;
                rebuild();
            },
            Qt::QueuedConnection);
    });
    // Escape closes it, as the back arrow does.
    setFocusPolicy(Qt::StrongFocus);
    // The layout must exist before the first rebuild, which adds its content to it.
    auto* outer = new QVBoxLayout(this);
    // The scroll bar stays clear of the rounded corners.
    outer->setContentsMargins(0, 12, 6, 12);
    rebuild();
}

bool VSyncModalScreen::event(QEvent* event)
{
    // Focus is asked for once the show event has been dealt with; without it the Escape key would
    // not reach this widget.
    if (event->type() == QEvent::Show)
        QMetaObject::invokeMethod(
            this, [this] { setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
    // Accepting the override makes Qt deliver Escape here as a key press instead of setting off a
    // shortcut elsewhere in the window. The signal is sent for the key press alone, otherwise one
    // stroke would ask to go back twice.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                emit backRequested();
            return true;
        }
    }
    // The first rebuild may have run without a parent, on the fallback width of 800, so a parent
    // of another width calls for a new one.
    if (event->type() == QEvent::ParentChange && parentWidget() && parentWidget()->width() != m_availableWidth) {
        m_availableWidth = parentWidget()->width();
        rebuild();
    }
    return QWidget::event(event);
}

void VSyncModalScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width is stored before the rebuild is queued. The rebuild resizes this widget and so
    // leads back here, where the equal width ends the round. Queuing it also keeps the children
    // from being replaced in the middle of a resize.
    if (parentWidget() && parentWidget()->width() != m_availableWidth) {
        m_availableWidth = parentWidget()->width();
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

QSize VSyncModalScreen::sizeHint() const
{
    const int available = parentWidget() ? parentWidget()->width() : 800;
    const int availableHeight = parentWidget() ? parentWidget()->height() : 900;
    const QMargins margins = contentsMargins();
    const int header
        = m_content && m_page ? m_content->sizeHint().height() - m_page->parentWidget()->sizeHint().height() : 0;
    // The page is asked for its height because a scroll area's own hint is limited and would not
    // reflect a long list. At least 40 is allowed for the title row.
    const int contentHeight
        = (m_page ? m_page->sizeHint().height() : 600) + std::max(header, 40) + margins.top() + margins.bottom();
    // The height stops 40 short of the parent's, and a longer list scrolls: in a parent 900 high
    // the panel is at most 860.
    return {panelWidthFor(available), std::min(contentHeight, availableHeight - 40)};
}

// Builds the content anew from the current counts, then fits and centres the panel. The old
// content is hidden at once, so the layout ignores it, but deleted later, because a rebuild can be
// started by a button inside it whose handler is still running.
void VSyncModalScreen::rebuild()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const VColorRoles& roles = VPalette::roles();
    const int available = parentWidget() ? parentWidget()->width() : 800;
    const bool narrow = available < 700;
    const int margin = narrow ? 14 : 28;

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 90); border-radius: 4px; min-height: 40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // The title and its back arrow stay put above the list, however far it scrolls.
    auto* frame = new QWidget(this);
    auto* frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(0, 0, 0, 0);
    frameColumn->setSpacing(0);
    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(margin, margin - 18, margin - 6, 10);
    titleRow->setSpacing(6);
    auto* back = new VBackIcon([this] { emit backRequested(); }, {}, frame);
    back->setObjectName(QStringLiteral("backButton"));
    titleRow->addWidget(back);
    titleRow->addWidget(queueText(QStringLiteral("Pending Uploads"), VKit::font(20, 700), roles.onSurface, frame));
    titleRow->addStretch();
    frameColumn->addLayout(titleRow);
    scroll->setParent(frame);
    frameColumn->addWidget(scroll, 1);

    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margin, 0, margin - 6, margin - 12);
    column->setSpacing(0);

    QLabel* intro
        = queueText(QStringLiteral("What this till has not uploaded yet is counted below. It is sent on its own "
                                   "whenever the till is online; a row's upload button sends that row now, so "
                                   "that your data is in the cloud and on your other devices."),
            VKit::font(13), VKit::grey(), page);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // Adds a heading and an empty box to the page and returns the box with its layout. Rows need
    // both: the box as parent, the layout to be placed in.
    const auto section = [&](const QString& heading) {
        column->addSpacing(22);
        QLabel* title = queueText(heading, VKit::font(12, 700), roles.secondary, page);
        QFont f = title->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        title->setFont(f);
        column->addWidget(title);
        column->addSpacing(8);
        auto* box = new QueueBox(page);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        column->addWidget(box);
        return std::pair {box, rows};
    };
    // Adds one row, with a divider before it unless it is the first. Without a PendingUploadRow
    // the row is for reading only: no button, and the number keeps its neutral colour. Label and
    // count are also set as properties of the row widget.
    const auto addRow = [&](QWidget* box, QVBoxLayout* rows, const QString& text, int count,
                            std::optional<PendingUploadRow> withButton) {
        if (rows->count() > 0)
            rows->addWidget(new Divider(box));
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("queueRow"));
        row->setProperty("label", text);
        row->setProperty("count", count);
        row->setFixedHeight(54);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 12, 0);
        line->setSpacing(12);
        line->addWidget(queueText(text, VKit::font(14, 600), roles.onSurface, row));
        line->addStretch();
        QLabel* number = queueText(QString::number(count), VKit::font(15, 600),
            withButton && withButton->pending ? queueOrange() : roles.secondary, row);
        number->setObjectName(QStringLiteral("count"));
        line->addWidget(number);
        if (withButton) {
            // The steps are copied into the handler because the row they come from is gone by the
            // time the button is pressed.
            const std::vector<UploadStep> steps = withButton->steps;
            auto* button = new StateButton(
                withButton->pending,
                [this, steps] {
                    // runSteps takes its arguments by value and uses no member of the screen, so
                    // an upload under way does not depend on this button, which a rebuild may
                    // delete meanwhile.
                    runDetached(runSteps(steps, VScreenContext::of(this)), QStringLiteral("Error uploading"));
                },
                row);
            button->setObjectName(QStringLiteral("stateButton"));
            button->setProperty("pending", withButton->pending);
            line->addWidget(button);
        }
        rows->addWidget(row);
    };

    auto [cloudBox, cloudRows] = section(QStringLiteral("TUVANE CLOUD QUEUE"));
    for (const PendingUploadRow& row : cloudQueue())
        addRow(cloudBox, cloudRows, row.label, row.count, row);
    const std::vector<ToCheckRow> checks = toCheck();
    // With nothing in doubt the section, heading included, is left out.
    if (!checks.empty()) {
        auto [checkBox, checkRows] = section(QStringLiteral("TO CHECK"));
        checkBox->setObjectName(QStringLiteral("toCheck"));
        // The answer decides whether a change goes to the cloud again: a manager's to give. Anyone
        // else reads the rows, and the screen follows a change of grants while it is open.
        const bool mayAnswer = checkPermissionUpdateLive(this, PermissionNames::managerActions, [this] { rebuild(); });
        for (const ToCheckRow& check : checks) {
            if (checkRows->count() > 0)
                checkRows->addWidget(new Divider(checkBox));
            auto* row = new QWidget(checkBox);
            row->setObjectName(QStringLiteral("checkRow"));
            row->setProperty("key", check.key);
            auto* line = new QVBoxLayout(row);
            line->setContentsMargins(16, 10, 12, 10);
            QLabel* text = queueText(check.text, VKit::font(13, 600), roles.onSurface, row);
            text->setObjectName(QStringLiteral("checkText"));
            text->setWordWrap(true);
            line->addWidget(text);
            if (check.kind != ToCheckRow::Kind::note && mayAnswer) {
                // The person who knows tells the till; it never settles these by itself.
                auto* buttons = new QHBoxLayout();
                // The permission is asked for again at the press, as it may have been withdrawn
                // since the row was built. Kind and key are captured by value, since the list of
                // checks ends with this rebuild.
                const auto answer = [this, kind = check.kind, key = check.key](bool landed) {
                    if (!mayAnswerChecks(this))
                        return;
                    if (kind == ToCheckRow::Kind::stock && ServiceRegistry::current().has<OnhandBloc>())
                        service<OnhandBloc>().settleCheck(key, landed);
                    if (kind == ToCheckRow::Kind::balance && ServiceRegistry::current().has<CommunityBloc>())
                        service<CommunityBloc>().settleBalanceCheck(key, landed);
                };
                auto* landed = new VSecondaryButton(
                    [this, answer] {
                        answer(true);
                        // Rebuilding directly shows the outcome at once, without waiting for a
                        // change in a watched box.
                        rebuild();
                    },
                    QStringLiteral("The cloud has it"), {}, row);
                landed->setObjectName(QStringLiteral("checkLanded"));
                auto* again = new VSecondaryButton(
                    [this, answer] {
                        answer(false);
                        rebuild();
                    },
                    QStringLiteral("Send it again"), {}, row);
                again->setObjectName(QStringLiteral("checkSendAgain"));
                buttons->addWidget(landed);
                buttons->addWidget(again);
                buttons->addStretch();
                line->addLayout(buttons);
            }
            checkRows->addWidget(row);
        }
        if (!mayAnswer) {
            checkRows->addWidget(new Divider(checkBox));
            QLabel* who = queueText(QStringLiteral("Only a manager can answer these: ask one to sign in on this till "
                                                   "and check them here."),
                VKit::font(13), VKit::grey(), checkBox);
            who->setObjectName(QStringLiteral("checksReadOnly"));
            who->setWordWrap(true);
            who->setContentsMargins(16, 10, 12, 10);
            checkRows->addWidget(who);
        }
    }
    // This section is for reading only and appears just when a card terminal is configured;
    // uploading is left to the row in the cloud queue.
    if (BarServices::cardTerminalConfigured()) {
        auto [safBox, safRows] = section(QStringLiteral("SAF QUEUE"));
        safBox->setObjectName(QStringLiteral("safQueue"));
        addRow(safBox, safRows, QStringLiteral("Adumo Transactions"), safQueueSize(), std::nullopt);
    }
    column->addStretch();

    // The page gets its layout and rows before it is handed over, as QScrollArea requires, and
    // belongs to the scroll area from then on.
    scroll->setWidget(page);
    // Both pointers must name the new widgets before the resize below, because sizeHint measures
    // through them.
    m_content = frame;
    m_page = page;
    layout()->addWidget(frame);
    // A child added to a parent that is already visible stays hidden until it is shown.
    frame->show();
    updateGeometry();
    if (parentWidget()) {
        // The size is set first, since centring uses the new width and height: 500 wide in a
        // parent of 1000 puts the left edge at 250. Without a parent both are left until one is
        // set.
        resize(sizeHint());
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
    }
}

// Each step is awaited before the next begins, so the order in the row's list holds. A step that
// throws ends the run and the steps after it are not started.
QCoro::Task<void> VSyncModalScreen::runSteps(std::vector<UploadStep> steps, std::shared_ptr<ScreenContext> context)
{
    for (UploadStep step : steps)
        co_await BarServices::runUploadStep(step, context);
}

// Only the rounded shape is filled, so what lies outside the corners is not painted here.
void VSyncModalScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, VPalette::roles().surface);
}
