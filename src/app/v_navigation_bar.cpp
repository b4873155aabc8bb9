/*
 * Draws the shell's bar: logo and badges on the left, tabs in the middle when there is room, the
 * user area and its buttons on the right. What it shows hangs on a few members (selected index,
 * layout, badge and menu flags); code that changes one calls rebuild(), which discards the content
 * and builds it again from them, the online state, the permissions and the signed-in records.
 * Update checks and uploads run as detached coroutines that hold the bar through a QPointer, as it
 * may be deleted while they wait. The menu and the dialogs are layers on the window, not children
 * of the bar.
 */
#include "app/v_navigation_bar.h"

#include "app/bar_services.h"
#include "app/root_routes.h"
#include "app/shell_icons.h"
#include "app/v_modal_layer.h"
#include "app/v_sync_modal_screen.h"
#include "app/v_user_menu.h"
#include "backend/desktop_updates/update_check.h"
#include "backend/detached_task.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "components/v_avatar.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "config/publisher_config.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/open_outcome.h"
#include "platform/support_messenger.h"
#include "store/box.h"
#include "store/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcNavigationBar, "tuvane.bar")

namespace {

// One tab of the middle block. The index is what the tab callback receives and what is compared
// with the selected index, so it must match the numbering of the main screens, not the row's place
// in the table.
struct TabButtonRow
{
    const char* label;
    int index;
    const char* permission; // null: always shown
    bool onlineOnly;
};

constexpr TabButtonRow kTabButtons[] = {
    {"Till", 0, nullptr, false},
    {"Cash Up", 1, nullptr, false},
    {"Inventory", 2, nullptr, false},
    {"Suppliers", 3, "Allow Supplier Management", false},
    {"Reports", 4, "Allow Reports", true},
};

// syncData() awaits these one at a time in this order, so moving an entry changes what has already
// been sent when a later step starts.
constexpr UploadStep kBarUploadChain[] = {UploadStep::products, UploadStep::composites, UploadStep::variantJoins,
    UploadStep::productTagJoins, UploadStep::attributes, UploadStep::attributeLines, UploadStep::categories,
    UploadStep::brands, UploadStep::productTags, UploadStep::basketLines, UploadStep::baskets, UploadStep::tenders,
    UploadStep::cashUps, UploadStep::cashUpLines, UploadStep::communities};

QColor blueGrey()
{
    return QColor(0x60, 0x7D, 0x8B);
}

QColor badgeOrange()
{
    return QColor(0xF5, 0x8B, 0x1F);
}

// The highlight of the selected tab: the primary container, or the primary colour faintly where
// the theme's container is the surface itself and would not show.
QColor selectedBackground()
{
    const VColorRoles& roles = VPalette::roles();
    if (roles.primaryContainer.isValid() && roles.primaryContainer != roles.surface)
        return roles.primaryContainer;
    // At 0.16 the primary colour only tints the surface, so the label drawn on it in full primary
    // stays readable.
    return VKit::withAlpha(roles.primary, 0.16);
}

// A widget that answers a left click with a callback and shows a hand over itself.
class Tappable : public QWidget
{
public:
    explicit Tappable(std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }
    void setFill(const QColor& fill, int radius)
    {
        m_fill = fill;
        m_radius = radius;
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release, and only while the pointer is still inside: a press that is dragged off
        // the widget does nothing. The callback comes last because it may rebuild the bar and so
        // schedule this widget for deletion.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void paintEvent(QPaintEvent*) override
    {
        // The fill starts transparent, so a widget that never calls setFill(), such as the logo,
        // paints nothing of its own.
        if (m_fill.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_fill);
    }

private:
    std::function<void()> m_onTap;
    QColor m_fill = Qt::transparent;
    int m_radius = 0;
};

QLabel* iconLabel(ShellIcon icon, const QColor& color, int size, QWidget* parent, qreal opacity = 1.0)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ShellIcons::pixmap(icon, VKit::withAlpha(color, opacity), size));
    label->setFixedSize(size, size);
    // Lets the click through to the Tappable the label lies on; otherwise the label would be the
    // widget under the pointer.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // QLabel draws plain text in the palette's WindowText colour, so a changed copy of its own
    // palette colours this label alone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A pill badge: a white icon and, when given, a white bold word.
Tappable* badge(const QString& objectName, const QColor& fill, ShellIcon icon, qreal iconOpacity, const QString& word,
    std::function<void()> onTap, QWidget* parent)
{
    auto* pill = new Tappable(std::move(onTap), parent);
    pill->setObjectName(objectName);
    // The radius is half the height of 28, which makes the ends full half circles.
    pill->setFill(fill, 14);
    pill->setFixedHeight(28);
    auto* row = new QHBoxLayout(pill);
    // Without a word the pill is 10 + 16 + 10 = 36 wide. With one, the right margin grows to 12
    // and the spacing of 6 separates icon and word.
    row->setContentsMargins(10, 0, word.isEmpty() ? 10 : 12, 0);
    row->setSpacing(6);
    row->addWidget(iconLabel(icon, Qt::white, 16, pill, iconOpacity));
    if (!word.isEmpty()) {
        QLabel* text = textLabel(word, VKit::font(12, 700), Qt::white, pill);
        text->setObjectName(objectName + QStringLiteral("Label"));
        row->addWidget(text);
    }
    return pill;
}

// The square icon buttons of the right block.
Tappable* iconButton(
    const QString& objectName, ShellIcon icon, const QColor& background, std::function<void()> onTap, QWidget* parent)
{
    const VColorRoles& roles = VPalette::roles();
    auto* button = new Tappable(std::move(onTap), parent);
    button->setObjectName(objectName);
    button->setFill(background, VKit::radius);
    button->setFixedSize(40, 40);
    auto* row = new QHBoxLayout(button);
    // Margins of 10 on each side of the 40 square leave exactly 20 for the icon.
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(iconLabel(icon, roles.onSurface, 20, button));
    return button;
}

// The product's logo: the bundled image where there is one, else its word mark.
QWidget* logoWidget(std::function<void()> onTap, QWidget* parent)
{
    auto* logo = new Tappable(std::move(onTap), parent);
    logo->setObjectName(QStringLiteral("logo"));
    auto* row = new QHBoxLayout(logo);
    row->setContentsMargins(0, 0, 0, 0);
    // Read and scaled once: the bar is made again with every main screen.
    static const QPixmap scaled = [] {
        QPixmap image(QStringLiteral(":/TuvaneLogo.png"));
        if (image.isNull())
            image = QPixmap(QStringLiteral(":/assets/TuvaneLogo.png"));
        // A null result is kept like a loaded one: the lambda runs once per process, so the word
        // mark is then used for every later bar too.
        if (image.isNull())
            return image;
        // Scaled to 40 device pixels at a ratio of 2, the image is 20 units high in the layout,
        // which is the fixed height its label gets below, and stays sharp on a high-density
        // display.
        QPixmap fitted = image.scaledToHeight(40, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(2.0);
        return fitted;
    }();
    auto* label = new QLabel(logo);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!scaled.isNull()) {
        label->setPixmap(scaled);
        label->setFixedHeight(20);
    } else {
        QFont font = VKit::font(22, 800);
        font.setLetterSpacing(QFont::PercentageSpacing, 96);
        label->setFont(font);
        label->setText(QStringLiteral("tuvane"));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VPalette::roles().primary);
        label->setPalette(palette);
        label->setFixedHeight(26);
    }
    row->addWidget(label);
    return logo;
}

// The signed-in record of a box, or null. A closed box and a store that throws both count as
// nobody signed in, so building the bar never fails because of the store; callers must handle
// null.
template<class T> std::shared_ptr<T> signedIn(const char* boxName)
{
    try {
        Store& store = localStore();
        const QString name = QString::fromLatin1(boxName);
        if (!store.isBoxOpen(name))
            return nullptr;
        return firstSignedIn<T>(*store.box(name));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A free coroutine that keeps no pointer to the bar: it can finish even if the bar goes while the
// messenger signs out. The messenger comes first, because the route change at the end replaces the
// screen the user is on.
QCoro::Task<void> signOutThenLeave()
{
    try {
        co_await supportMessenger().signOut();
    } catch (const std::exception&) {
        // A failed messenger sign-out is logged and passed over; it must not keep the user from
        // signing out of the till.
        qCDebug(lcNavigationBar).noquote() << QStringLiteral("Error signing out of Intercom");
    }
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushReplacementNamed(QStringLiteral("/sign-out"));
}

} // namespace

VNavigationBar::VNavigationBar(int selectedIndex, std::function<void(int)> onTabSelected, QWidget* parent)
    : QWidget(parent)
    , m_selectedIndex(selectedIndex)
    , m_onTabSelected(std::move(onTabSelected))
{
    setObjectName(QStringLiteral("navigationBar"));
    setFixedHeight(barHeight);
    auto* layout = new QHBoxLayout(this);
    // The one unit at the bottom keeps the content off the separator line that paintEvent() draws
    // there.
    layout->setContentsMargins(0, 0, 0, 1);
    BarServices::watchOnline(this, [this] { rebuild(); });
    connect(&VPalette::instance(), &VPalette::changed, this, [this] { rebuild(); });
    // The layout must be known before the first rebuild(). The width is provisional until the bar
    // is placed in its parent; resizeEvent() then corrects the choice.
    m_layout = layoutFor(width());
    rebuild();
    runDetached(checkForUpdate(this), QStringLiteral("Error checking for update"));
}

VNavigationBar::~VNavigationBar()
{
    // The menu's layer is a child of the window, so it would stay on screen after the bar if it
    // were not deleted here.
    if (m_overlayEntry)
        m_overlayEntry->deleteLater();
}

void VNavigationBar::setSelectedIndex(int index)
{
    // Selecting the current tab again costs nothing: no widgets are remade and rebuilt() is not
    // emitted.
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    rebuild();
}

// Null unless the menu is open: both the layer and the flag must say so.
VUserMenu* VNavigationBar::userMenu() const
{
    return m_overlayEntry && m_isDropdownOpen ? m_overlayEntry->findChild<VUserMenu*>() : nullptr;
}

QList<VSecondaryButton*> VNavigationBar::tabButtons() const
{
    return m_content ? m_content->findChildren<VSecondaryButton*>() : QList<VSecondaryButton*>();
}

// The widths split into three ranges, each including its lower bound: at exactly compactWidth the
// bar is narrow, at exactly wideWidth it is wide. Narrow drops the tabs; compact also drops the
// user and site names.
VNavigationBar::Layout VNavigationBar::layoutFor(int width) const
{
    if (width >= wideWidth)
        return Layout::wide;
    return width < compactWidth ? Layout::compact : Layout::narrow;
}

void VNavigationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const Layout layout = layoutFor(width());
    // Widgets are remade only when the width crosses into another range, so dragging a window edge
    // does not rebuild the bar for each pixel.
    if (layout != m_layout) {
        m_layout = layout;
        rebuild();
        return;
    }
    if (m_layout == Layout::wide && m_content) {
        // The blocks are a quarter, a half and a quarter of the width.
        const QList<QWidget*> blocks = m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (blocks.size() == 3) {
            blocks[0]->setFixedWidth(width() / 4);
            blocks[1]->setFixedWidth(width() / 2);
            blocks[2]->setFixedWidth(width() - width() / 4 - width() / 2);
        }
    }
}

void VNavigationBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    painter.fillRect(rect(), roles.surface);
    painter.setPen(QPen(roles.tertiary, 1));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// Replaces the whole content, so no pointer to a widget inside it may be kept across a call.
// Whatever has to survive, such as the open menu or the offline word, belongs in a member of the
// bar.
void VNavigationBar::rebuild()
{
    if (m_content) {
        // Hidden at once so old and new content never show together, but deleted later: the call
        // often comes from a click on a widget inside this content, whose handler is still
        // running.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget* left = buildLeftBlock(m_content);
    QWidget* right = buildRightBlock(m_content, m_layout == Layout::compact);
    if (m_layout == Layout::wide) {
        QWidget* middle = buildMiddleBlock(m_content);
        left->setFixedWidth(width() / 4);
        middle->setFixedWidth(width() / 2);
        // The right block takes the remainder, so rounding loses no pixel: a width of 1001 gives
        // 250, 500 and 251.
        right->setFixedWidth(width() - width() / 4 - width() / 2);
        row->addWidget(left);
        row->addWidget(middle);
        row->addWidget(right);
    } else {
        row->addWidget(left);
        row->addStretch();
        row->addWidget(right);
    }
    layout()->addWidget(m_content);
    m_content->show();
    emit rebuilt();
}

QWidget* VNavigationBar::buildLeftBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("leftBlock"));
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(24, 0, 8, 0);
    row->setSpacing(10);
    row->addWidget(logoWidget([this] { m_onTabSelected(0); }, block));
    if (!BarServices::isOnline()) {
        // The offline badge has two looks: the bare icon at full strength, or the icon at half
        // strength beside the word. A tap switches between them through m_showOfflineLabel.
        row->addWidget(badge(
            QStringLiteral("offlineBadge"), badgeOrange(), ShellIcon::noSignal, m_showOfflineLabel ? 0.5 : 1.0,
            m_showOfflineLabel ? QStringLiteral("OFFLINE") : QString(), [this] { onOfflineBadgeTapped(); }, block));
    }
    if (m_updateAvailable) {
        row->addWidget(badge(
            QStringLiteral("updateBadge"), blueGrey(), ShellIcon::cloudDownload, 1.0, QStringLiteral("UPDATE"),
            [this] { onUpdateBadgeTapped(); }, block));
    }
    row->addStretch();
    return block;
}

QWidget* VNavigationBar::buildMiddleBlock(QWidget* parent)
{
    const VColorRoles& roles = VPalette::roles();
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("middleBlock"));
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    const bool online = BarServices::isOnline();
    for (const TabButtonRow& tab : kTabButtons) {
        // Going offline removes the Reports tab altogether instead of disabling it; the online
        // watcher set in the constructor rebuilds the bar when the state changes.
        if (tab.onlineOnly && !online)
            continue;
        // Tabs without a permission skip the question. For the others a rebuild is handed over as
        // a callback, so that the bar can be drawn again with a different answer.
        if (tab.permission
            && !BarServices::hasPermission(this, QString::fromLatin1(tab.permission), [this] { rebuild(); }))
            continue;
        // An index with no row in the table highlights no tab: with 5 selected, the settings
        // button in the right block carries the highlight instead.
        const bool selected = tab.index == m_selectedIndex;
        VSecondaryButtonOptions options;
        options.backgroundColor = selected ? selectedBackground() : roles.surface;
        options.foregroundColor = selected ? roles.primary : roles.onSurface;
        options.textStyle = VKit::font(14, selected ? 600 : 500);
        // Copied for the lambda, which runs on a later click, long after this loop has ended.
        const int index = tab.index;
        auto* button = new VSecondaryButton(
            [this, index] { m_onTabSelected(index); }, QString::fromLatin1(tab.label), options, block);
        button->setObjectName(QStringLiteral("tab%1").arg(index));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    row->addStretch();
    return block;
}

QWidget* VNavigationBar::buildRightBlock(QWidget* parent, bool compact)
{
    const VColorRoles& roles = VPalette::roles();
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("rightBlock"));
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(8, 0, 24, 0);
    row->setSpacing(8);
    row->addStretch();
    // Without a signed-in site the block holds only its stretch: no user area, sync, support or
    // settings. It is still returned, since rebuild() places it in the row whatever it holds.
    if (!signedIn<Site>("siteBox"))
        return block;

    // The user can be null even though a site is signed in, so each use below has a fallback.
    const auto user = signedIn<User>("userBox");
    const auto site = signedIn<Site>("siteBox");
    auto* userArea = new Tappable([this] { toggleDropdown(); }, block);
    userArea->setObjectName(QStringLiteral("userArea"));
    // The highlight follows the flag, not the layer, which is why opening and closing the menu
    // both end in a rebuild.
    if (m_isDropdownOpen)
        userArea->setFill(compact ? VKit::withAlpha(roles.primary, 0.5) : selectedBackground(), VKit::radius);
    auto* userRow = new QHBoxLayout(userArea);
    userRow->setContentsMargins(6, 6, compact ? 6 : 10, 6);
    userRow->setSpacing(10);
    auto* avatar
        = new VAvatar(VAvatar::userInitials(user ? user->fname : std::nullopt, user ? user->sname : std::nullopt),
            blueGrey(), QSize(30, 30), VAvatar::Shape::circle, userArea);
    avatar->setObjectName(QStringLiteral("avatar"));
    // The avatar covers most of the compact user area, so it too has to let clicks through to the
    // Tappable that toggles the menu.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (user && user->imagePath && !user->imagePath->isEmpty())
        avatar->loadPicture(user->imagePath);
    userRow->addWidget(avatar);
    if (!compact) {
        auto* lines = new QVBoxLayout();
        lines->setSpacing(1);
        const QString name = (user ? user->fname.value_or(QString()) : QString()) + QLatin1Char(' ')
            + (user && user->sname ? *user->sname : QStringLiteral("My User"));
        const QString siteName = site ? site->name.value_or(QString()) : QString();
        const QFont nameFont = VKit::font(14, 600);
        const QFont siteFont = VKit::font(12);
        // The text is measured in the font the label uses and cut with an ellipsis at 150, the
        // same value as the label's maximum width. Changing one without the other would clip the
        // text or waste room.
        QLabel* nameLine = textLabel(
            QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, 150), nameFont, roles.onSurface, userArea);
        nameLine->setObjectName(QStringLiteral("userName"));
        nameLine->setToolTip(name);
        QLabel* siteLine = textLabel(
            QFontMetrics(siteFont).elidedText(siteName, Qt::ElideRight, 150), siteFont, roles.secondary, userArea);
        siteLine->setObjectName(QStringLiteral("siteName"));
        nameLine->setMaximumWidth(150);
        siteLine->setMaximumWidth(150);
        lines->addStretch();
        lines->addWidget(nameLine);
        lines->addWidget(siteLine);
        lines->addStretch();
        userRow->addLayout(lines);
    }
    row->addWidget(userArea);
    row->addWidget(iconButton(
        QStringLiteral("syncButton"), ShellIcon::cloud, roles.surface, [this] { showSyncModal(); }, block));
    row->addWidget(iconButton(
        QStringLiteral("supportButton"), ShellIcon::chat, roles.surface, [this] { launchSupportEmail(); }, block));
    row->addWidget(iconButton(
        QStringLiteral("settingsButton"), ShellIcon::settings,
        m_selectedIndex == 5 ? selectedBackground() : roles.surface, [this] { m_onTabSelected(5); }, block));
    return block;
}

// Takes the bar as a QPointer because the answer can arrive after a route change has deleted it;
// past the await, nothing may touch the bar before the test.
QCoro::Task<void> VNavigationBar::checkForUpdate(QPointer<VNavigationBar> bar)
{
    auto check = getUpdateMetadataIfAvailable(releaseMetadataUrl());
    const auto metadata = co_await std::move(check);
    if (!bar)
        co_return;
    // An answer without metadata also counts: it clears the badge.
    bar->m_updateAvailable = metadata.has_value();
    bar->rebuild();
    qCDebug(lcNavigationBar).noquote() << QStringLiteral("Checked for update...");
}

// Each tap does two things, whichever way the word toggles: it redraws the badge at once and
// starts a connection check with the uploads behind it.
void VNavigationBar::onOfflineBadgeTapped()
{
    m_showOfflineLabel = !m_showOfflineLabel;
    rebuild();
    runDetached(reconnect(this), QStringLiteral("Error reconnecting"));
}

QCoro::Task<void> VNavigationBar::reconnect(QPointer<VNavigationBar> bar)
{
    co_await BarServices::checkConnection(bar);
    // The bar can go during the check. The screen context is made from the bar, so the test has to
    // come before it.
    if (!bar)
        co_return;
    std::shared_ptr<ScreenContext> context = VScreenContext::of(bar);
    auto uploads = syncData(bar, context);
    co_await std::move(uploads);
}

// Runs the upload steps strictly one after another. An exception from a step leaves the loop, so
// the steps after it do not run, and it passes through reconnect() to the detached task.
QCoro::Task<void> VNavigationBar::syncData(QPointer<VNavigationBar> bar, std::shared_ptr<ScreenContext> context)
{
    bool first = true;
    for (UploadStep step : kBarUploadChain) {
        // A step under way is finished, but none is begun once the bar is gone. If the bar is
        // deleted during composites, that step completes and variantJoins never starts. The first
        // step needs no test, as reconnect() has just made it.
        if (!first && !bar)
            co_return;
        first = false;
        co_await BarServices::runUploadStep(step, context);
    }
}

void VNavigationBar::onUpdateBadgeTapped()
{
    // The badge goes as soon as it is tapped. This bar checks for updates once, on construction,
    // so the badge returns with the next bar that finds one.
    m_updateAvailable = false;
    rebuild();
    BarServices::openMainScreen(5);
}

void VNavigationBar::showSyncModal()
{
    VModalLayer::Options options;
    // A press beside the panel does not close this layer; the screen's own backRequested signal
    // does.
    options.barrierDismissible = false;
    options.slideFromBottom = true;
    auto* screen = new VSyncModalScreen();
    auto* layer = new VModalLayer(this, screen, options);
    layer->setObjectName(QStringLiteral("syncModalLayer"));
    connect(screen, &VSyncModalScreen::backRequested, layer, &VModalLayer::close_);
}

void VNavigationBar::toggleDropdown()
{
    if (m_isDropdownOpen)
        closeDropdown();
    else
        openDropdown();
}

void VNavigationBar::openDropdown()
{
    // The layer is made first and the flag set before the rebuild, so that the rebuilt user area
    // already shows the menu as open.
    m_overlayEntry = createOverlayEntry();
    m_isDropdownOpen = true;
    rebuild();
}

void VNavigationBar::closeDropdown()
{
    if (m_overlayEntry) {
        // Hides the layer directly instead of through close_(), so closed() is not emitted and the
        // bar is rebuilt once. Deletion is deferred because the menu's own actions call this while
        // their handlers are still on the stack.
        m_overlayEntry->hide();
        m_overlayEntry->deleteLater();
        m_overlayEntry = nullptr;
    }
    m_isDropdownOpen = false;
    rebuild();
}

// Builds the menu from the records as they are now; an open menu is not refreshed by rebuild().
// The caller stores the returned layer, and the layer owns the menu.
VModalLayer* VNavigationBar::createOverlayEntry()
{
    const auto user = signedIn<User>("userBox");
    const auto site = signedIn<Site>("siteBox");
    VUserMenu::Content content;
    content.fname = user ? user->fname : std::nullopt;
    content.sname = user ? user->sname : std::nullopt;
    content.siteName = site ? site->name : std::nullopt;
    content.allowStoreSwitching
        = BarServices::hasPermission(this, QStringLiteral("Allow Store Switching"), [this] { rebuild(); });

    VUserMenu::Actions actions;
    actions.switchLocation = [this] {
        // The menu is closed before the action goes on, so its layer does not lie over the dialog
        // or the next screen. The two document links below leave it open.
        closeDropdown();
        showDeleteConfirmationDialog();
    };
    actions.reload = [this] {
        closeDropdown();
        if (RootRoutes* routes = RootRoutes::current())
            routes->pushReplacementNamed(QStringLiteral("/sign-in"));
    };
    actions.getSupport = [this] {
        closeDropdown();
        BarServices::openMainScreen(8);
    };
    actions.signOut = [this] {
        closeDropdown();
        signOut();
    };
    actions.openTerms = [this] { launchServiceUrl(); };
    actions.openPrivacy = [this] { launchPrivacyUrl(); };

    auto* menu = new VUserMenu(content, actions);
    VModalLayer::Options options;
    // Transparent, so the screen keeps its look, yet the layer still catches presses beside the
    // menu and closes it.
    options.barrierColor = Qt::transparent;
    auto* layer = new VModalLayer(this, menu, options);
    layer->setObjectName(QStringLiteral("userMenuLayer"));
    // Any press on the layer outside the panel closes the menu through the bar, so its state follows.
    connect(layer, &VModalLayer::closed, this, [this, layer] {
        // Only the layer that is still current may reset the state: a late signal from an earlier
        // one must not mark a newly opened menu as closed. The layer deletes itself after the
        // signal, so dropping the pointer is enough.
        if (m_overlayEntry == layer) {
            m_overlayEntry = nullptr;
            m_isDropdownOpen = false;
            rebuild();
        }
    });
    // Window coordinates, as the layer covers the window. In a window 1200 wide the panel's right
    // edge lies at 1130, and its top edge is 10 above the bottom of the bar, so the two overlap
    // slightly.
    const QPoint barTopLeft = mapTo(window(), QPoint(0, 0));
    const int right = window()->width() - 70;
    layer->setPanelPosition(QPoint(right - VUserMenu::panelWidth, barTopLeft.y() + height() - 10));
    return layer;
}

void VNavigationBar::showDeleteConfirmationDialog()
{
    const VColorRoles& roles = VPalette::roles();
    auto* dialog = new QWidget();
    dialog->setObjectName(QStringLiteral("switchConfirmation"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the background and the rounded corners do not spread
    // to the labels and buttons inside.
    dialog->setStyleSheet(
        QStringLiteral("#switchConfirmation { background: %1; border-radius: 20px; }").arg(roles.surface.name()));
    // The fixed width gives the wrapping lines a definite width, from which the layer works out
    // the panel's height.
    dialog->setFixedWidth(440);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    column->addWidget(textLabel(QStringLiteral("Confirmation"), VKit::font(18, 600), roles.onSurface, dialog));
    for (const QString& line :
        {QStringLiteral("Any information that has not synced completely to the cloud will be lost."),
            QStringLiteral("Would you like to continue? This action cannot be undone.")}) {
        QLabel* text = textLabel(line, VKit::font(14), roles.onSurface, dialog);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    column->addSpacing(8);

    VModalLayer::Options options;
    // Made before the buttons because their callbacks capture it. It takes over the dialog at
    // once, and the layout requests from widgets added afterwards make it measure and centre the
    // panel again.
    auto* layer = new VModalLayer(this, dialog, options);
    layer->setObjectName(QStringLiteral("switchConfirmationLayer"));
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    auto* cancel = new VSecondaryButton([layer] { layer->close_(); }, QStringLiteral("Cancel"), {}, dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* proceed = new VPrimaryButton(
        [layer] {
            // Closed first, since the layer belongs to the window and would otherwise outlive the
            // route change. The callback captures the layer and not the bar; close_() defers
            // deletion, so the button is still there while its handler runs.
            layer->close_();
            if (RootRoutes* routes = RootRoutes::current())
                routes->pushReplacementNamed(QStringLiteral("/switch"));
        },
        roles.primary, Qt::white, QStringLiteral("Continue"), {}, dialog);
    proceed->setObjectName(QStringLiteral("continueButton"));
    actions->addWidget(cancel);
    actions->addWidget(proceed);
    column->addLayout(actions);
    // Centred by the layer, which measures it again once it is shown: a position worked out here
    // would take the text's height before it is styled.
}

void VNavigationBar::launchServiceUrl()
{
    openAddress(termsOfServiceUrl());
}

void VNavigationBar::launchPrivacyUrl()
{
    openAddress(privacyPolicyUrl());
}

// Behind the chat button of the right block. The support entry of the user menu goes elsewhere: it
// opens main screen 8.
void VNavigationBar::launchSupportEmail()
{
    openAddress(supportEmailUri());
}

void VNavigationBar::signOut()
{
    // Detached, so the click returns at once while the messenger is still signing out; the page
    // changes when that has ended.
    runDetached(signOutThenLeave(), QStringLiteral("Error signing out"));
}
