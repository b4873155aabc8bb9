/*
 * Builds a three-page setup flow: a welcome page, a users page and a closing page that slide
 * sideways, with a row of dots beneath them. Page moves go through the pager's animateTo, whose
 * animation feeds fractional positions to setPosition; that places the pages and emits
 * positionChanged, which the dots paint. Pages exist only while some of them shows, so a page is
 * built anew when it comes back, and callbacks that may outlast one hold a QPointer to it. The
 * closing page stores the company's finished setup locally before telling the server, then pushes
 * the loading route.
 */
#include "screens/onboarding/onboarding_screens.h"

#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "blocs/company_bloc.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "platform/analytics.h"
#include "screens/onboarding/onboarding_style.h"
#include "screens/onboarding/users_setup_screen.h"
#include "store/box.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <cmath>

namespace {

const QString kLifestyleImage = QStringLiteral(":/assets/LifestyleImage.png");

constexpr int kDotSize = 10;
constexpr int kDotGap = 6;
constexpr int kDotsPadding = 10;

// A scroll area that centres its one child and scrolls when the child does not fit.
QScrollArea* centredScroll(QWidget* child, QWidget* parent)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(15, 0, 15, 0);
    // The two stretches share the spare height equally and shrink to nothing when the child is
    // taller than the view, which is when scrolling takes over.
    layout->addStretch();
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch();
    return onboardingScroll(holder, parent);
}

// Gives the page its only layout, so it is called once per page. The card may come without a
// parent: adding it to the holder's layout puts it in the page's widget tree.
QWidget* pageWithCentredCard(QWidget* page, QWidget* card)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(centredScroll(card, page));
    return page;
}

// One line of the welcome page's list: a small primary square with a white icon, then the text.
QWidget* welcomeItem(VIcon icon, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* square = new QLabel(row);
    square->setFixedSize(34, 34);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(VIcons::pixmap(icon, Qt::white, 18));
    // The colour is written into the style sheet as text, so a square already built keeps the
    // primary colour it was built with.
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(currentTheme().primary.name()));
    layout->addWidget(square);
    layout->addWidget(onboardingLabel(text, 16, 500, row), 1);
    return row;
}

} // namespace

// The page slots are sized from m_builders because the parameter has already been moved from; this
// relies on m_builders being declared before m_pages. The slots start null and placePages fills
// them as needed.
OnboardingPager::OnboardingPager(std::vector<PageBuilder> builders, QWidget* parent)
    : QWidget(parent)
    , m_builders(std::move(builders))
    , m_pages(m_builders.size())
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("onboardingPager"));
    m_animation->setEasingCurve(onboardingEmphasizedCurve());
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setPosition(value.toDouble()); });
    // Snaps to the whole page number whatever the easing curve gave last, so the page left behind
    // is out of view and dropped before settled is emitted. A move interrupted by another
    // animateTo does not reach this point.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        setPosition(m_target);
        emit settled(m_target);
    });
    // The pages in view at the starting position are built here, inside the constructor, so a
    // builder must use the pager it is handed and not a pointer its owner has yet to assign.
    placePages();
}

bool OnboardingPager::isMoving() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Null has two meanings here: the index is out of range, or the page is not in view and so does
// not exist at the moment.
QWidget* OnboardingPager::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return nullptr;
    return m_pages[size_t(index)];
}

// Starts from the current position, even in the middle of a move, so a redirected slide goes on
// from where it is without a jump. A move over several pages slides through those between: from 0
// to 2, page 1 is built on the way and dropped again.
void OnboardingPager::animateTo(int index, int durationMs)
{
    // Out-of-range requests end at the nearest page: with three pages, 3 becomes 2 and -1 becomes
    // 0.
    const int target = std::clamp(index, 0, pageCount() - 1);
    ++m_movements;
    m_target = target;
    m_animation->stop();
    m_animation->setDuration(durationMs);
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(double(target));
    m_animation->start();
}

// Counts from the target and not from the position, so two quick calls from page 0 end on page 2
// although the first move has not finished.
void OnboardingPager::nextPage()
{
    animateTo(m_target + 1, OnboardingLayout::pageMoveMs);
}

void OnboardingPager::previousPage()
{
    animateTo(m_target - 1, OnboardingLayout::pageMoveMs);
}

// Pages are placed before the signal goes out, so a listener finds them matching the new position.
void OnboardingPager::setPosition(double position)
{
    m_position = position;
    placePages();
    emit positionChanged(position);
}

void OnboardingPager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePages();
}

// Brings the page widgets in line with m_position: builds those coming into view, drops those that
// left and moves the rest. It can be repeated at the same position without building anything
// twice.
void OnboardingPager::placePages()
{
    for (int i = 0; i < pageCount(); ++i) {
        QPointer<QWidget>& page = m_pages[size_t(i)];
        const double offset = i - m_position;
        // At rest on page 1 the neighbours have offsets -1 and 1 and are out of view; at position
        // 0.4, pages 0 and 1 are both in view. The limit just under 1 keeps a tiny rounding error
        // from holding a neighbour alive.
        const bool inView = std::abs(offset) < 0.999;
        if (!inView) {
            // The deletion waits for the event loop, since the page's own button handler may still
            // be on the call stack. Clearing the slot at once makes the next pass build a fresh
            // page; whatever the old widget held is lost.
            if (page)
                page->deleteLater();
            page = nullptr;
            continue;
        }
        if (!page) {
            page = m_builders[size_t(i)](this);
            // Builders may return a widget without a parent. Setting the parent leaves the widget
            // hidden, so show must follow.
            page->setParent(this);
            page->show();
        }
        // At position 0.4 and a width of 1000, page 0 goes to x = -400 and page 1 to x = 600, edge
        // to edge.
        page->setGeometry(int(std::lround(offset * width())), 0, width(), height());
    }
}

OnboardingDots::OnboardingDots(int count, std::function<void(int)> onDot, QWidget* parent)
    : QWidget(parent)
    , m_count(count)
    , m_onDot(std::move(onDot))
{
    setObjectName(QStringLiteral("onboardingDots"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize OnboardingDots::sizeHint() const
{
    // Gaps lie only between dots, hence one fewer than the dots: three dots give 20 + 30 + 12 = 62
    // wide and 30 high.
    return {2 * kDotsPadding + m_count * kDotSize + (m_count - 1) * kDotGap, 2 * kDotsPadding + kDotSize};
}

QPoint OnboardingDots::dotCentre(int index) const
{
    return {kDotsPadding + index * (kDotSize + kDotGap) + kDotSize / 2, kDotsPadding + kDotSize / 2};
}

void OnboardingDots::setPosition(double position)
{
    m_position = position;
    update();
}

void OnboardingDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
    painter.setBrush(VKit::withAlpha(Qt::white, 0.4));
    for (int i = 0; i < m_count; ++i)
        painter.drawEllipse(QRectF(kDotsPadding + i * (kDotSize + kDotGap), kDotsPadding, kDotSize, kDotSize));
    // The active dot stretches towards the next one over the first half of a step and lets go of
    // the old one over the second.
    const double step = kDotSize + kDotGap;
    // Clamped so that a position outside the pages still starts from an existing dot.
    const int from = std::clamp(int(std::floor(m_position)), 0, m_count - 1);
    const double fraction = std::clamp(m_position - from, 0.0, 1.0);
    // The left edge waits until half the step is done, while the right edge arrives at that half.
    // From dot 0, a fraction of 0.25 spans 10 to 28, 0.75 spans 18 to 36, and at 1 the shape is a
    // plain dot again, 26 to 36.
    const double left = kDotsPadding + from * step + std::max(0.0, fraction * 2 - 1) * step;
    const double right = kDotsPadding + from * step + kDotSize + std::min(1.0, fraction * 2) * step;
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(left, kDotsPadding, right - left, kDotSize), kDotSize / 2.0, kDotSize / 2.0);
}

void OnboardingDots::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_count; ++i) {
        const QPoint centre = dotCentre(i);
        // Each dot answers for half a step, 8 pixels, on both sides and at any height, so no dead
        // space lies between dots: dot 1, centred at 31, takes 23 to 39. On a shared edge the
        // lower index wins, because the loop returns at the first match.
        if (std::abs(event->position().x() - centre.x()) <= (kDotSize + kDotGap) / 2.0) {
            if (m_onDot)
                m_onDot(i);
            return;
        }
    }
}

// Creates the widgets once; relayout later changes only their direction, sizes and rounded edges.
// The controller may be null, in which case the buttons move nothing.
OnboardingWelcomeScreen::OnboardingWelcomeScreen(OnboardingPager* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("onboardingWelcomeScreen"));
    m_card = new OnboardingCard;
    m_cardLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);

    m_textPanel = new QWidget(m_card);
    auto* text = new QVBoxLayout(m_textPanel);
    text->setContentsMargins(40, 40, 40, 40);
    text->setSpacing(6);
    text->addWidget(onboardingLabel(QStringLiteral("Hello,"), 30, 600, m_textPanel));
    text->addWidget(onboardingLabel(QStringLiteral("Welcome to Tuvane"), 30, 600, m_textPanel, true));
    text->addSpacing(12);
    text->addWidget(
        onboardingLabel(QStringLiteral("Let's setup your store and get everything ready for you to start selling"), 18,
            400, m_textPanel));
    text->addSpacing(18);
    const std::pair<VIcon, const char*> items[]
        = {{VIcon::mapPin, "Setup Store Locations"}, {VIcon::users, "Add Users"}, {VIcon::user, "Add Suppliers"},
            {VIcon::package, "Add Products"}, {VIcon::banknote, "Setup Payment Types"}};
    for (const auto& [icon, label] : items) {
        text->addWidget(welcomeItem(icon, QString::fromUtf8(label), m_textPanel));
        text->addSpacing(6);
    }
    text->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* next = new VPrimaryButton([this] { navigateToNextPage(); }, currentTheme().primary, Qt::white,
        QStringLiteral("Continue"), {}, m_textPanel);
    next->setObjectName(QStringLiteral("continueButton"));
    auto* skip = new VSecondaryButton(
        [this] {
            // The answer comes later, when the pager may already have dropped this page, so the
            // callback checks a QPointer and does not capture a bare this.
            showConfirmationDialog(this, [self = QPointer(this)] {
                if (self)
                    self->navigateToLastPage();
            });
        },
        QStringLiteral("Skip"), {}, m_textPanel);
    skip->setObjectName(QStringLiteral("skipButton"));
    buttons->addWidget(next, 1);
    buttons->addWidget(skip, 1);
    text->addLayout(buttons);

    m_picture = new OnboardingPicture(kLifestyleImage, Qt::TopEdge | Qt::BottomEdge | Qt::RightEdge, m_card);
    m_cardLayout->addWidget(m_textPanel);
    m_cardLayout->addWidget(m_picture);
    pageWithCentredCard(this, m_card);
    relayout();
}

void OnboardingWelcomeScreen::navigateToNextPage()
{
    if (m_controller)
        m_controller->animateTo(m_controller->currentPage() + 1, OnboardingLayout::pageMoveMs);
}

// Goes through animateTo like any other move, so the skip target is clamped to the existing pages.
void OnboardingWelcomeScreen::navigateToLastPage()
{
    if (m_controller)
        m_controller->animateTo(OnboardingLayout::skipTarget, OnboardingLayout::pageMoveMs);
}

void OnboardingWelcomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((width() >= OnboardingLayout::wideFrom) != m_wide)
        relayout();
}

// Puts text and picture side by side from wideFrom upwards and stacks them below it. The picture's
// edge that meets the text stays square: the left one side by side, the top one when stacked.
void OnboardingWelcomeScreen::relayout()
{
    using namespace OnboardingLayout;
    m_wide = width() >= wideFrom;
    if (m_wide) {
        m_cardLayout->setDirection(QBoxLayout::LeftToRight);
        m_textPanel->setFixedSize(panelWidth, welcomeHeight);
        m_picture->setFixedSize(panelWidth, welcomeHeight);
        m_picture->setRoundedEdges(Qt::TopEdge | Qt::BottomEdge | Qt::RightEdge);
        m_card->setFixedSize(2 * panelWidth, welcomeHeight);
    } else {
        // Qt refuses negative widget sizes, so a page narrower than the inset gives a card of
        // width 0.
        const int cardWidth = std::max(0, width() - narrowInset);
        m_cardLayout->setDirection(QBoxLayout::TopToBottom);
        // The wide layout fixes the height as well. Both limits must be released before the width
        // alone is fixed, or the stacked panel would keep welcomeHeight; the same holds for the
        // card below.
        m_textPanel->setMinimumSize(0, 0);
        m_textPanel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_textPanel->setFixedWidth(cardWidth);
        m_picture->setFixedSize(cardWidth, welcomeNarrowPicture);
        m_picture->setRoundedEdges(Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge);
        m_card->setMinimumSize(0, 0);
        m_card->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_card->setFixedWidth(cardWidth);
    }
}

// Opens the question over the given widget and returns its card. Only the Skip button calls
// onSkip; closing the dialog in another way changes nothing.
QWidget* OnboardingWelcomeScreen::showConfirmationDialog(QWidget* over, std::function<void()> onSkip)
{
    auto* card = new OnboardingCard;
    card->setObjectName(QStringLiteral("skipOnboardingDialog"));
    card->setFixedWidth(420);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 26, 28, 24);
    layout->setSpacing(10);
    layout->addWidget(onboardingLabel(QStringLiteral("Skip Onboarding"), 20, 600, card));
    layout->addWidget(
        onboardingLabel(QStringLiteral("You will still be able to set up everything later."), 15, 400, card));
    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The buttons reach the card through this guard, so a click that finds the card already gone
    // does not touch it.
    QPointer<QWidget> guard(card);
    auto* cancel = new VSecondaryButton(
        [guard] {
            if (guard)
                SlideUpModal::closeContaining(guard);
        },
        QStringLiteral("Cancel"), {}, card);
    cancel->setObjectName(QStringLiteral("cancelSkipButton"));
    auto* skip = new VPrimaryButton(
        [guard, onSkip] {
            // The dialog is told to close before onSkip runs, so the page move is not started
            // ahead of it.
            if (guard)
                SlideUpModal::closeContaining(guard);
            if (onSkip)
                onSkip();
        },
        currentTheme().primary, Qt::white, QStringLiteral("Skip"), {}, card);
    skip->setObjectName(QStringLiteral("confirmSkipButton"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(skip, 1);
    layout->addLayout(buttons);
    // Only the width was fixed; this settles the height from the contents before the card is
    // handed to the modal.
    card->adjustSize();
    SlideUpModal::open(over, card, SlideUpModal::Dismiss::byTapOutside);
    return card;
}

OnboardingCompleteScreen::OnboardingCompleteScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingCompleteScreen"));
    m_card = new OnboardingCard;
    m_cardLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    m_picture = new OnboardingPicture(kLifestyleImage, Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge, m_card);
    m_textPanel = new QWidget(m_card);
    auto* text = new QVBoxLayout(m_textPanel);
    text->setContentsMargins(40, 40, 40, 40);
    text->setSpacing(10);
    text->addStretch();
    auto* done = onboardingLabel(QStringLiteral("All done!"), 30, 600, m_textPanel);
    done->setAlignment(Qt::AlignCenter);
    text->addWidget(done);
    auto* ready = onboardingLabel(QStringLiteral("Your Till is ready to start selling"), 30, 600, m_textPanel, true);
    ready->setAlignment(Qt::AlignCenter);
    text->addWidget(ready);
    text->addSpacing(24);
    m_goToTill = new VPrimaryButton(
        [this] { goToTill(); }, currentTheme().primary, Qt::white, QStringLiteral("Go to Till"), {}, m_textPanel);
    m_goToTill->setObjectName(QStringLiteral("goToTillButton"));
    text->addWidget(m_goToTill);
    text->addStretch();
    m_cardLayout->addWidget(m_picture);
    m_cardLayout->addWidget(m_textPanel);
    pageWithCentredCard(this, m_card);
    relayout();
}

void OnboardingCompleteScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((width() >= OnboardingLayout::wideFrom) != m_wide)
        relayout();
}

// Each branch fixes both width and height, so unlike the welcome page nothing has to be released
// when switching. The picture comes first here, so its square edge is the right one side by side
// and the bottom one when stacked, where the card is two completeHeight tall.
void OnboardingCompleteScreen::relayout()
{
    using namespace OnboardingLayout;
    m_wide = width() >= wideFrom;
    const int cardWidth = m_wide ? 2 * panelWidth : std::max(0, width() - narrowInset);
    const int panel = m_wide ? panelWidth : cardWidth;
    m_cardLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_picture->setFixedSize(panel, completeHeight);
    m_picture->setRoundedEdges(
        m_wide ? Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge : Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge);
    m_textPanel->setFixedSize(panel, completeHeight);
    m_card->setFixedSize(cardWidth, m_wide ? completeHeight : 2 * completeHeight);
}

// A click during a running attempt is ignored; the flag is cleared when that attempt fails to save
// or ends with this screen still there.
void OnboardingCompleteScreen::goToTill()
{
    if (m_running)
        return;
    runDetached(runGoToTill(), QStringLiteral("Go to Till"));
}

// Works in a fixed order: store the finished setup locally, tell the server, then leave for the
// loading route. A failed local save stops it before the server is contacted; a refusal by the
// server only brings a warning.
QCoro::Task<void> OnboardingCompleteScreen::runGoToTill()
{
    // The screen can be destroyed while the coroutine is suspended, so members are touched after
    // the await only once this pointer has been checked.
    QPointer<OnboardingCompleteScreen> self(this);
    CompanyBloc& companies = service<CompanyBloc>();
    const std::shared_ptr<Company> company = firstSignedIn<Company>(*companies.companyBox());
    if (!company) {
        qWarning().noquote() << QStringLiteral("Go to Till: no company is signed in");
        // Returns before the flag is set, so the button stays usable.
        co_return;
    }
    // Set before the first suspension, so a second click cannot start another run while the server
    // is being asked.
    m_running = true;
    m_goToTill->setEnabled(false);
    try {
        company->onBoarded = 1;
        company->save();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error saving the company: %1").arg(QString::fromUtf8(e.what()));
        m_running = false;
        m_goToTill->setEnabled(true);
        VToastError::showToast(this, QStringLiteral("The till could not store that setup is done. Try again."),
            QStringLiteral("Not Saved"), {.type = VToastType::error});
        co_return;
    }
    const bool sent = co_await companies.updateCompanyConveyan(company);
    // Logged before the check on self: the setup is already stored, so it counts even if the
    // screen has gone or the server did not confirm.
    AnalyticsService::logEvent(QStringLiteral("onboarding_completed"));
    if (!self)
        co_return;
    if (!sent) {
        // Done on this till either way; the server hears of it when the company is next saved.
        VToastError::showToast(this,
            QStringLiteral("Setup is complete on this till, but the server did not confirm it. Check the "
                           "connection; your till works as usual."),
            QStringLiteral("Not Saved to the Server"), {.type = VToastType::warning});
    }
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushNamed(QStringLiteral("/loading"));
    // Pushing a route may destroy this screen, so the pointer is checked a second time before the
    // button is restored.
    if (!self)
        co_return;
    m_running = false;
    m_goToTill->setEnabled(true);
}

OnboardingScreens::OnboardingScreens(QWidget* parent)
    : FlowPage(FlowPage::Content::empty, parent)
{
    setObjectName(QStringLiteral("onboardingScreens"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 60, 0, 15);
    layout->setSpacing(0);
    QLabel* logo = tuvaneLogo(30, this);
    logo->setObjectName(QStringLiteral("onboardingLogo"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    // The order of the builders sets the page indexes that the dots and the skip target refer to:
    // 0 is the welcome page, 1 the users page, 2 the closing page. The pager is passed to the
    // first two as the controller they move; placePages sets it as parent.
    m_pager
        = new OnboardingPager({[](OnboardingPager* pager) -> QWidget* { return new OnboardingWelcomeScreen(pager); },
                                  [](OnboardingPager* pager) -> QWidget* { return new UsersSetupScreen(pager); },
                                  [](OnboardingPager*) -> QWidget* { return new OnboardingCompleteScreen; }},
            this);
    layout->addWidget(m_pager, 1);
    layout->addSpacing(60);
    // The pager must exist by now, as its page count decides how many dots there are.
    m_dots = new OnboardingDots(
        m_pager->pageCount(), [this](int index) { onDotClicked(index); }, this);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    // The signal carries every step of a slide, not just whole pages, which is what lets the
    // active dot stretch along with it.
    connect(m_pager, &OnboardingPager::positionChanged, m_dots, &OnboardingDots::setPosition);
}

// Moves only the pager; the dots follow through positionChanged, so they cannot run ahead of the
// pages.
void OnboardingScreens::onDotClicked(int index)
{
    m_pager->animateTo(index, OnboardingLayout::dotMoveMs);
}
