/*
 * Hosts the settings sections: a sidebar of the entries the user may open beside, or sliding over,
 * the content of the selected one. Changes in the configuration, user and permission services lead
 * through scheduleRebuild to rebuild, which refreshes the sidebar, replaces the content only when
 * its access has changed, and places everything. m_selected names the section, m_pages remembers
 * for each whether its list or its editor is open, and m_contentAccess holds the access the
 * content was built with; resetting that forces a new build. Rebuilds asked for by a widget inside
 * the screen are deferred, since they delete that widget.
 */
#include "screens/settings/settings_screen.h"

#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/v_back_icon.h"
#include "components/v_palette.h"
#include "components/v_sidebar_item.h"
#include "config/publisher_config.h"
#include "platform/open_outcome.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The footer's link: grey, underlined while the pointer is over it, opens its address.
class FooterLink : public QLabel
{
public:
    FooterLink(const QString& text, QUrl address, QWidget* parent)
        : QLabel(text, parent)
        , m_address(std::move(address))
    {
        setCursor(Qt::PointingHandCursor);
        setFont(VKit::font(12));
        // Sets colour and background only. A font in the style sheet would override setFont and
        // the underline with it.
        setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VKit::grey().name()));
    }

protected:
    void enterEvent(QEnterEvent*) override { underline(true); }
    void leaveEvent(QEvent*) override { underline(false); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        openAddress(m_address);
    }

private:
    void underline(bool on)
    {
        QFont f = font();
        f.setUnderline(on);
        setFont(f);
    }

    QUrl m_address;
};

// Dims the content behind the overlay sidebar with black at 128 of 255, about half. It lies over
// the whole screen, so clicks beside the sidebar land on it and not on the content.
class Cover : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 128));
    }
};

// Paints an opaque ground, so the content does not show through the overlay. The scroll area above
// it is transparent and lets this colour through.
class SidebarSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), VPalette::roles().surface);
    }
};

} // namespace

// An index given by the caller wins without a permission check here; rebuild() applies the
// section's own access afterwards. All parts, the animation included, must exist before rebuild(),
// because it ends in placeParts(), which uses them. prepareSections() comes last, as it needs the
// m_offered list that rebuild() fills.
SettingsScreen::SettingsScreen(std::optional<int> initialIndex, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsScreen"));
    if (initialIndex)
        m_selected = *initialIndex;
    else
        m_selected = checkPermission({}, QStringLiteral("Allow General Settings")) ? SettingsSectionIndex::general
                                                                                   : SettingsSectionIndex::hardware;

    m_contentHolder = new QWidget(this);
    m_contentHolder->setObjectName(QStringLiteral("settingsContent"));
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);

    m_cover = new Cover(this);
    m_cover->setObjectName(QStringLiteral("sidebarCover"));
    m_cover->installEventFilter(this);
    m_cover->hide();

    m_sidebar = new SidebarSurface(this);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    auto* sidebarLayout = new QVBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebarScroll = new QScrollArea(m_sidebar);
    m_sidebarScroll->setWidgetResizable(true);
    m_sidebarScroll->setFrameShape(QFrame::NoFrame);
    m_sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarScroll->setStyleSheet(SettingsStyle::scrollBars());
    m_sidebarEntries = new QWidget;
    m_sidebarScroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_sidebarEntries);
    column->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 20);
    column->setSpacing(6);
    m_backButton = new VBackIcon(
        [this] {
            m_sidebarOpen = false;
            placeParts();
        },
        {.iconData = VIcon::arrowBack, .iconSize = 24}, m_sidebarEntries);
    m_backButton->setObjectName(QStringLiteral("sidebarBack"));
    column->addWidget(m_backButton, 0, Qt::AlignLeft);
    m_entriesLayout = new QVBoxLayout;
    m_entriesLayout->setSpacing(6);
    column->addLayout(m_entriesLayout);
    column->addSpacing(20);
    column->addWidget(buildFooter());
    column->addStretch();
    m_sidebarScroll->setWidget(m_sidebarEntries);
    // Has to follow setWidget(), which turns the automatic background of its widget on.
    m_sidebarEntries->setAutoFillBackground(false);
    sidebarLayout->addWidget(m_sidebarScroll);

    m_slide = new QPropertyAnimation(m_sidebar, "pos", this);
    m_slide->setDuration(SettingsScreens::overlaySlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);

    // Entries come and go with the online state, the users and their grants.
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &SettingsScreen::scheduleRebuild);
    connect(&service<UserBloc>(), &Bloc::changed, this, &SettingsScreen::scheduleRebuild);
    connect(&service<UserPermissionBloc>(), &Bloc::changed, this, &SettingsScreen::scheduleRebuild);
    rebuild();
    prepareSections();
}

SettingsScreen::~SettingsScreen() = default;

// Prepares only sections that the sidebar has just offered, so a section the user may not open
// does no work.
void SettingsScreen::prepareSections()
{
    for (const SettingsSection& section : settingsSections()) {
        if (section.prepare && m_offered.contains(section.index))
            section.prepare();
    }
}

QWidget* SettingsScreen::buildFooter()
{
    auto* footer = new QWidget(m_sidebarEntries);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(4);
    const auto grey = [footer](const QString& text) {
        auto* label = new QLabel(text, footer);
        label->setFont(VKit::font(12));
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VKit::grey().name()));
        return label;
    };
    QLabel* version = grey(QStringLiteral("Version %1").arg(QLatin1String(kAppVersion)));
    version->setObjectName(QStringLiteral("versionText"));
    layout->addWidget(version);
    layout->addWidget(grey(QStringLiteral("© Tuvane. All rights reserved.")));
    auto* links = new QHBoxLayout;
    links->setSpacing(0);
    auto* terms = new FooterLink(QStringLiteral("Terms of Service"), termsOfServiceUrl(), footer);
    terms->setObjectName(QStringLiteral("termsLink"));
    auto* privacy = new FooterLink(QStringLiteral("Privacy Policy"), privacyPolicyUrl(), footer);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    links->addWidget(terms);
    links->addWidget(grey(QStringLiteral(" • ")));
    links->addWidget(privacy);
    links->addStretch();
    layout->addLayout(links);
    return footer;
}

// An index without a section counts as allowed; rebuildContent() then shows "Select a tab". The
// callback handed to the section lets it ask for a new look when its answer changes.
SectionAccess SettingsScreen::accessOf(int index)
{
    const SettingsSection* section = findSettingsSection(index);
    if (!section)
        return SectionAccess::allowed;
    return section->access(this, [this] { scheduleRebuild(); });
}

// Gathers changes: when three services report in one turn of the event loop, the first call starts
// the timer, the other two return, and one rebuild follows. The flag is cleared before rebuild(),
// so a change raised during it gets a rebuild of its own. With `this` as context the timer dies
// with the screen.
void SettingsScreen::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void SettingsScreen::rebuild()
{
    rebuildSidebar();
    // The content follows its own access: a permission withdrawn or a lost connection closes it.
    const SectionAccess access = accessOf(m_selected);
    // An open editor stays through a lost connection, so that nothing typed in it is lost; its
    // Save asks for the right again.
    const bool editorKept = m_content && m_contentAccess == SectionAccess::allowed
        && access == SectionAccess::needsConnection && pageOf(m_selected) == 1;
    // Builds when there is no content, when m_contentAccess was reset, or when the access differs.
    // An example: an editor built as allowed stays through needsConnection and m_contentAccess
    // remains allowed, so on reconnecting the two are equal and the editor is still untouched. A
    // list in the same case is replaced by the blocked page and built again afterwards.
    if (!editorKept && (!m_content || !m_contentAccess || *m_contentAccess != access))
        rebuildContent();
    placeParts();
}

// Asks every section anew and records the allowed ones in m_offered while making their entries, so
// the list and the visible sidebar agree.
void SettingsScreen::rebuildSidebar()
{
    clearLayout(m_entriesLayout);
    m_offered.clear();
    for (const SettingsSection& section : settingsSections()) {
        if (section.access(this, [this] { scheduleRebuild(); }) != SectionAccess::allowed)
            continue;
        m_offered.append(section.index);
        const bool selected = section.index == m_selected;
        auto* icon = new QLabel;
        icon->setPixmap(VIcons::pixmap(
            section.icon, selected ? VPalette::roles().primary : VKit::grey(), 28, 2.0, devicePixelRatioF()));
        const int index = section.index;
        auto* item = new VSidebarItem(
            section.title, section.subtitle, icon, selected,
            [this, index] {
                // Deferred: the entry that was tapped goes away with the rebuild.
                QTimer::singleShot(0, this, [this, index] { selectSection(index); });
            },
            false, m_sidebarEntries);
        item->setObjectName(QStringLiteral("section%1").arg(index));
        m_entriesLayout->addWidget(item);
    }
}

// The page gets a way to open the sidebar, so that a user stopped here can still go to another
// section.
QWidget* SettingsScreen::blockedPage(SectionAccess access)
{
    const SettingsSection* section = findSettingsSection(m_selected);
    return settingsBlockedPage(section ? section->title : QString(), access, [this] { toggleSidebar(); });
}

// The old page is hidden now and deleted later, as its own code may still be running.
// m_contentAccess is set along with the new page, since rebuild() compares against it to decide
// whether this page may stay.
void SettingsScreen::rebuildContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    const SettingsSection* section = findSettingsSection(m_selected);
    const SectionAccess access = accessOf(m_selected);
    m_contentAccess = access;
    QWidget* page = nullptr;
    if (!section) {
        page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* text = SettingsStyle::label(QStringLiteral("Select a tab"), 16, 500, page, 0.6);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
    } else if (access != SectionAccess::allowed) {
        page = blockedPage(access);
    } else {
        page = section->build(*this);
    }
    m_content = page;
    m_contentLayout->addWidget(page);
    // The holder is usually visible already, and a child added to a visible parent does not appear
    // until it is shown.
    page->show();
}

void SettingsScreen::selectSection(int index)
{
    // The section already shown stays as it is, with whatever is typed in it; only the overlay
    // sidebar closes.
    if (index == m_selected && m_content && m_contentAccess == SectionAccess::allowed
        && accessOf(index) == SectionAccess::allowed) {
        m_sidebarOpen = false;
        placeParts();
        return;
    }
    m_selected = index;
    m_sidebarOpen = false;
    // Forces a build even when the new section has the same access as the old one, where rebuild()
    // would otherwise keep the old content. m_pages is left alone, so a section left with its
    // editor open is still on page 1.
    m_contentAccess.reset();
    rebuild();
}

// Above 1200 the sidebar is inline whatever the flag says, so the switch is seen only at 1200 and
// below.
void SettingsScreen::toggleSidebar()
{
    m_sidebarOpen = !m_sidebarOpen;
    placeParts();
}

// Page 0 is the list and 1 the editor; a section that never opened an editor has no entry and
// counts as 0.
int SettingsScreen::pageOf(int section) const
{
    const auto found = m_pages.find(section);
    return found == m_pages.end() ? 0 : found->second.page;
}

std::shared_ptr<Record> SettingsScreen::editedRecord(int section) const
{
    const auto found = m_pages.find(section);
    return found == m_pages.end() ? nullptr : found->second.record;
}

// Stores the page at once but builds in the next turn. m_selected is not changed, so for a section
// that is not selected only the remembered page changes. The shared record is held in m_pages and
// is still there if the content has to be built again.
void SettingsScreen::openEditor(int section, std::shared_ptr<Record> record)
{
    m_pages[section] = Page {1, std::move(record)};
    // Deferred: the list that asked is replaced.
    QTimer::singleShot(0, this, [this] {
        m_contentAccess.reset();
        rebuild();
    });
}

// Unlike openEditor this also selects the section, so its list comes to the front. Overwriting the
// Page lets go of the edited record.
void SettingsScreen::closeEditor(int section)
{
    m_pages[section] = Page {};
    m_selected = section;
    QTimer::singleShot(0, this, [this] {
        m_contentAccess.reset();
        rebuild();
    });
}

// Three cases: at 1300 the sidebar is always inline, at 1199 never, and at exactly 1200 it follows
// m_sidebarOpen. That last width belongs to the inline layout, though the headers still show their
// menu button there.
bool SettingsScreen::isSidebarInline() const
{
    const int w = width();
    const bool wide = w > SettingsScreens::wideAbove;
    const bool narrow = w < SettingsScreens::wideAbove;
    return (wide || m_sidebarOpen) && !narrow;
}

bool SettingsScreen::isOverlayShown() const
{
    return width() < SettingsScreens::wideAbove && m_sidebarOpen;
}

// Turns width and m_sidebarOpen into geometry, so code that changes the flag has to call it. At
// 1300 the content starts at 350 and is 950 wide; below 1200 it takes the full width and the
// sidebar lies over it or waits outside the left edge.
void SettingsScreen::placeParts()
{
    const int w = width();
    const int h = height();
    const bool narrow = w < SettingsScreens::wideAbove;
    m_backButton->setVisible(narrow);
    const int margin = w < SettingsScreens::compactBelow ? SettingsScreens::narrowMargin : SettingsScreens::wideMargin;
    m_sidebarEntries->layout()->setContentsMargins(margin, 20, margin, 20);
    if (!narrow) {
        // A slide still running would go on moving the sidebar after the geometry below is set.
        m_slide->stop();
        m_cover->hide();
        const bool inlineBar = isSidebarInline();
        m_sidebar->setVisible(inlineBar);
        m_sidebar->setGeometry(0, 0, SettingsScreens::sidebarWidth, h);
        const int left = inlineBar ? SettingsScreens::sidebarWidth : 0;
        m_contentHolder->setGeometry(left, 0, w - left, h);
        return;
    }
    m_contentHolder->setGeometry(0, 0, w, h);
    m_cover->setGeometry(0, 0, w, h);
    m_cover->setVisible(m_sidebarOpen);
    m_cover->raise();
    m_sidebar->show();
    // Raised after the cover, so that the sidebar is above it and its entries take the clicks.
    m_sidebar->raise();
    m_sidebar->resize(SettingsScreens::overlayWidth, h);
    const QPoint target(m_sidebarOpen ? 0 : -SettingsScreens::overlayWidth, 0);
    // Before the screen is shown there is nothing to animate, so the sidebar goes straight to its
    // place.
    if (!isVisible()) {
        m_sidebar->move(target);
        return;
    }
    if (m_sidebar->pos() == target)
        return;
    m_slide->stop();
    // Starts from where the sidebar is now: one stopped halfway at -200 goes on from there and
    // does not jump to an end first.
    m_slide->setStartValue(m_sidebar->pos());
    m_slide->setEndValue(target);
    m_slide->start();
}

void SettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_slide->stop();
    const bool narrow = width() < SettingsScreens::wideAbove;
    // Puts the sidebar at its final place first, so placeParts() finds it there and starts no
    // slide. Without this, shrinking from 1300 to 1100 with the sidebar closed would animate it
    // from 0 to -380.
    if (narrow)
        m_sidebar->move(m_sidebarOpen ? 0 : -SettingsScreens::overlayWidth, 0);
    placeParts();
}

// A release on the cover closes the overlay. Returning true ends the event here, so it is not
// passed on to the screen underneath.
bool SettingsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_cover && event->type() == QEvent::MouseButtonRelease) {
        m_sidebarOpen = false;
        placeParts();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
