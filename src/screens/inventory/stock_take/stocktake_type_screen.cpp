/*
 * Draws the card on which a stock take is set up and carries its start through to a created take.
 * A change of type, of loading or of narrow width runs rebuild, which makes the content anew from
 * the members and swaps it in. Start leads to the coroutine runStart, which checks the connection
 * and the form before StockTakeBloc creates the take. The widget can be gone after any of its
 * waits, so a QPointer is tested before members are used again. A refused start returns to the
 * form with a toast; a successful one closes the modal, then calls m_onStarted.
 */
#include "screens/inventory/stock_take/stocktake_type_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_large.h"
#include "components/v_button_primary.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "models/brand.h"
#include "models/v_category.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "sync/retrieval_utility.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace ST = StockTakeScreens;

namespace {

// One of the two type cards; the chosen one in the primary colour.
class TypeCard : public QWidget
{
public:
    // The look is fixed at construction: a change of choice shows because rebuild makes new cards,
    // not because a card is updated.
    TypeCard(const QString& title, const QString& text, VIcon icon, bool chosen, std::function<void()> onTap,
        QWidget* parent)
        : QWidget(parent)
        , m_chosen(chosen)
        , m_onTap(std::move(onTap))
    {
        setFixedHeight(150);
        setCursor(Qt::PointingHandCursor);
        const QColor color = chosen ? VKit::accent() : VKit::grey();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 16, 18, 16);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(VIcons::pixmap(icon, color, 30, 1.8, devicePixelRatioF()));
        layout->addWidget(iconLabel);
        layout->addStretch();
        auto* heading = new QLabel(title, this);
        heading->setFont(VKit::font(16, 700));
        heading->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
        layout->addWidget(heading);
        auto* line = new QLabel(text, this);
        line->setFont(VKit::font(13, 400));
        line->setWordWrap(true);
        // HexArgb keeps the alpha in the colour's text; the plain name() drops it, and the faded
        // line would come out at full strength.
        line->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;")
                .arg((chosen ? color : VKit::withAlpha(VPalette::roles().onSurface, 0.6)).name(QColor::HexArgb)));
        layout->addWidget(line);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its outline, so the chosen card's 2 pixel border reaches 1 pixel
        // outwards; the inset keeps it from being clipped.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(m_chosen ? VKit::accent() : VKit::withAlpha(VKit::grey(), 0.5), m_chosen ? 2 : 1));
        painter.setBrush(m_chosen ? VKit::withAlpha(VKit::accent(), 0.1) : VPalette::roles().surface);
        painter.drawRoundedRect(box, 14, 14);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the card and released outside it does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    bool m_chosen;
    std::function<void()> m_onTap;
};

// Has nothing to wait for, but is a coroutine because the pickers take their records as a task. A
// record whose live field is not "1" is left out of the list.
template<class T> QCoro::Task<std::vector<std::shared_ptr<T>>> liveRecords(Box* box)
{
    std::vector<std::shared_ptr<T>> out;
    for (auto& record : box->valuesAs<T>()) {
        if (record->live == QStringLiteral("1"))
            out.push_back(std::move(record));
    }
    co_return out;
}

} // namespace

StocktakeTypeScreen::StocktakeTypeScreen(std::function<void()> onStarted, QWidget* parent)
    : QWidget(parent)
    , m_onStarted(std::move(onStarted))
{
    setObjectName(QStringLiteral("stocktakeTypeScreen"));
    // Must exist before rebuild, which puts the content into it.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(28, 24, 28, 28);
    rebuild();
}

// The width follows the parent and the height the content: in a parent 500 wide the card is 470,
// leaving 30 free, and from 700 up it stays 700. Without a parent it is 700 as well.
QSize StocktakeTypeScreen::sizeHint() const
{
    const int available = parentWidget() ? parentWidget()->width() : ST::startModalWidth;
    const int width = available < ST::startModalWidth ? available - 30 : ST::startModalWidth;
    return {width, QWidget::sizeHint().height()};
}

// A full count needs no choice. A partial one needs a brand or a category, and either alone is
// enough.
bool StocktakeTypeScreen::validateForm() const
{
    if (m_type == 0)
        return true;
    return (m_brand && !m_brand->isEmpty()) || (m_category && !m_category->isEmpty());
}

void StocktakeTypeScreen::toggleStocktakeType()
{
    m_type = m_type == 0 ? 1 : 0;
    rebuild();
}

// No guid clears the choice. An empty guid is refused with a toast, and the brand chosen before
// stays.
void StocktakeTypeScreen::chooseBrand(const std::optional<QString>& guid)
{
    if (guid && guid->isEmpty()) {
        VToastError::showToast(
            this, QStringLiteral("Cannot find selected brand"), QStringLiteral("An unexpected error occurred"));
        return;
    }
    m_brand = guid;
}

// Follows the same rule as chooseBrand: nothing clears, an empty guid leaves the earlier category
// in place.
void StocktakeTypeScreen::chooseCategory(const std::optional<QString>& guid)
{
    if (guid && guid->isEmpty()) {
        VToastError::showToast(
            this, QStringLiteral("Cannot find selected category"), QStringLiteral("An unexpected error occurred"));
        return;
    }
    m_category = guid;
}

// Builds a complete new content widget before the old one is taken out, so every control matches
// the current type, loading state and width. Pointers to earlier controls, such as the one
// startButton returned, must not be kept across a call.
void StocktakeTypeScreen::rebuild()
{
    QWidget* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const bool stacked = isStacked();
    // Remembered so that resizeEvent can tell whether the arrangement on screen still fits the
    // width.
    m_stacked = stacked;

    auto* titleRow = new QHBoxLayout;
    auto* back = new VBackIcon([this] { SlideUpModal::closeContaining(this); }, {}, content);
    back->setObjectName(QStringLiteral("closeModal"));
    titleRow->addWidget(back);
    titleRow->addWidget(ST::label(QStringLiteral("New Stock Take"), 22, 700, content));
    titleRow->addStretch();
    column->addLayout(titleRow);

    column->addWidget(ST::label(QStringLiteral("Type of Stock Take"), 14, 600, content));
    // The cast gives both branches of the conditional one common type.
    QBoxLayout* cards = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    cards->setSpacing(14);
    auto* full = new TypeCard(
        QStringLiteral("Full Count"), QStringLiteral("Count and keep track of all your stock"), VIcon::layers,
        m_type == 0, [this] { toggleStocktakeType(); }, content);
    full->setObjectName(QStringLiteral("fullCount"));
    auto* partial = new TypeCard(
        QStringLiteral("Partial Count"), QStringLiteral("Only count stock from selected Categories or Brands"),
        VIcon::grid, m_type == 1, [this] { toggleStocktakeType(); }, content);
    partial->setObjectName(QStringLiteral("partialCount"));
    cards->addWidget(full);
    cards->addWidget(partial);
    column->addLayout(cards);

    if (m_type == 1) {
        // New pickers show nothing chosen: a choice they no longer show must not limit the take.
        if (!m_loading) {
            // While a start is loading they are kept, since runStart still validates and passes
            // them on after its own rebuild.
            m_brand.reset();
            m_category.reset();
        }
        QBoxLayout* pickers = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
        pickers->setSpacing(14);
        auto* categoryColumn = new QVBoxLayout;
        categoryColumn->addWidget(ST::label(QStringLiteral("Choose a Category *"), 13, 600, content));
        Box* categories = service<CategoryBloc>().categoryBox();
        // The picker gets a function rather than a list, so the box is read when the picker asks
        // for its records.
        auto* categoryPicker = new VDropdownCategories(
            QStringLiteral("Select..."), [categories] { return liveRecords<VCategory>(categories); },
            [this](const std::optional<QString>& guid) { chooseCategory(guid); }, nullptr, false, content);
        categoryPicker->setObjectName(QStringLiteral("categoryPicker"));
        categoryPicker->setFixedHeight(40);
        categoryColumn->addWidget(categoryPicker);
        pickers->addLayout(categoryColumn);
        auto* brandColumn = new QVBoxLayout;
        brandColumn->addWidget(ST::label(QStringLiteral("Choose a Brand *"), 13, 600, content));
        Box* brands = service<BrandBloc>().brandBox();
        auto* brandPicker = new VDropdownBrands(
            QStringLiteral("Select..."), [brands] { return liveRecords<Brand>(brands); },
            [this](const std::optional<QString>& guid) { chooseBrand(guid); }, nullptr, false, content);
        brandPicker->setObjectName(QStringLiteral("brandPicker"));
        brandPicker->setFixedHeight(40);
        brandColumn->addWidget(brandPicker);
        pickers->addLayout(brandColumn);
        column->addLayout(pickers);
    }
    column->addSpacing(6);
    if (m_loading) {
        auto* spinner = new VSpinner(40, 4, content);
        spinner->setObjectName(QStringLiteral("startSpinner"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        // The old button goes with the old content, so the pointer is cleared while the spinner
        // stands in its place.
        m_start = nullptr;
    } else {
        // Grey tells that the last connection check found the till offline. The button still takes
        // taps, because another start is what checks the connection again.
        auto* startButton = new VPrimaryButton([this] { start(); }, m_online ? VKit::accent() : VKit::grey(), Qt::white,
            QStringLiteral("Start"), {}, content);
        startButton->setObjectName(QStringLiteral("startButton"));
        column->addWidget(startButton);
        m_start = startButton;
    }
    if (m_content) {
        // replaceWidget hands back the layout item of the old content, which the caller then owns;
        // only that item is deleted here, not the widget.
        delete m_layout->replaceWidget(m_content, content);
        // Deferred because a tap on a card or on Start can be what led here: that control is
        // inside the old content and its handler is still running.
        m_content->deleteLater();
    } else {
        m_layout->addWidget(content);
    }
    m_content = content;
    // A child added to a parent that is already visible stays hidden until it is shown.
    content->show();
    adjustSize();
    // The modal centres the card again for its new height.
    if (SlideUpModal* modal = SlideUpModal::containing(this)) {
        QPointer<SlideUpModal> guard(modal);
        // Waits for the event loop so that the new height has been applied; the guard covers a
        // modal that is destroyed in the meantime.
        QTimer::singleShot(0, modal, [guard] {
            if (!guard)
                return;
            // Old and new size are the same: resizing the modal to its present size would send no
            // event, so one is made by hand to run its placement again.
            QResizeEvent refit(guard->size(), guard->size());
            QCoreApplication::sendEvent(guard, &refit);
            guard->update();
        });
    }
}

// Measures the parent, not the card, whose own width is derived from it: a parent of 699 stacks,
// one of 700 does not.
bool StocktakeTypeScreen::isStacked() const
{
    const int available = parentWidget() ? parentWidget()->width() : ST::startModalWidth;
    return available < ST::startModalStackBelow;
}

void StocktakeTypeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rebuild waits until this resize is over, since it replaces children and changes the size
    // itself. The second test drops calls that are no longer needed: after several resizes in a
    // row the first rebuild updates m_stacked, and the rest find nothing to do.
    if (isStacked() != m_stacked)
        QTimer::singleShot(0, this, [this] {
            if (isStacked() != m_stacked)
                rebuild();
        });
}

void StocktakeTypeScreen::start()
{
    // runStart sets the flag before its first wait, so a second tap cannot start a second take.
    if (m_loading)
        return;
    runDetached(runStart(), QStringLiteral("stock take start"));
}

QCoro::Task<void> StocktakeTypeScreen::runStart()
{
    QPointer<StocktakeTypeScreen> self(this);
    // Set before rebuild, which then shows the spinner instead of Start and leaves the chosen
    // brand and category alone.
    m_loading = true;
    rebuild();
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
    if (!self)
        co_return;
    // Read after the check so that it reflects the result; the next rebuild colours Start by it.
    m_online = service<LocalConfigBloc>().isOnline();
    {
        RetrievalUtility retrieval;
        auto context = VScreenContext::of(this);
        co_await retrieval.fetchOnhand(*context);
    }
    if (!self)
        co_return;
    // Ends a refused start. Loading is cleared first so that rebuild brings Start back; for a
    // partial count this also empties the pickers and their choices, which have to be made again.
    const auto stop = [&](const QString& message, const QString& title, int ms) {
        m_loading = false;
        rebuild();
        VToastError::showToast(this, message, title, {.autoCloseDuration = std::chrono::milliseconds(ms)});
    };
    if (!m_online) {
        stop(QStringLiteral("Please connect to the internet to create a stock take."), QStringLiteral("Offline"), 5000);
        co_return;
    }
    if (!validateForm()) {
        stop(QStringLiteral("Failed to start stocktake, please try again"),
            QStringLiteral("Check that all fields are filled"), 4000);
        co_return;
    }
    StockTakeBloc& takes = service<StockTakeBloc>();
    // Asked after the waits above, so a take begun during them is noticed too.
    if (takes.takeInProgress()) {
        stop(QStringLiteral("Complete or discard the stock take in progress before starting another."),
            QStringLiteral("Stock Take In Progress"), 5000);
        co_return;
    }
    // Closed while the take is made, the modal still hands the new take on to be counted.
    std::function<void()> startedAnyway = m_onStarted;
    // validateForm has passed with no wait in between, so at least one of the two guids is set for
    // a partial take.
    const bool created = m_type == 1 ? co_await takes.createPartialStockTake(m_brand, m_category)
                                     : co_await takes.createFullStockTake();
    // With the screen gone only locals may be used, which is why the callback was copied before
    // the wait.
    if (!self) {
        if (created && startedAnyway)
            startedAnyway();
        co_return;
    }
    m_loading = false;
    // A take in progress counts as success even when the call returned false: the code goes on to
    // close the modal and hand over to counting. Only when there is neither does the form come
    // back.
    if (!created && !takes.takeInProgress()) {
        rebuild();
        VToastError::showToast(this, QStringLiteral("The stock take could not be created. Please try again."),
            QStringLiteral("An unexpected error occurred"));
        co_return;
    }
    // Copied first because closing the modal may destroy this screen; nothing after the close
    // reads a member.
    std::function<void()> started = m_onStarted;
    SlideUpModal::closeContaining(this);
    if (started)
        started();
}

void StocktakeTypeScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VKit::paintCard(painter, rect(), 30, VPalette::roles().surface, VPalette::roles().tertiary);
}
