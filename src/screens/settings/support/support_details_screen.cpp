/*
 * Builds the support page in its constructor as a scrolling column of panels: support sign-in,
 * help articles, contact details and device details. Afterwards a resize can move the article
 * cards to another number of columns, and sharing access swaps the button for a spinner while the
 * request runs. Sharing goes from a permission check to a question, then to a coroutine that may
 * finish after the screen is gone. Help and download addresses come from stored settings with
 * built-in defaults, and device values pass a filter that drops or masks some keys before they
 * reach a label.
 */
#include "screens/settings/support/support_details_screen.h"

#include "backend/detached_task.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_question_dialog.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "config/publisher_config.h"
#include "platform/open_outcome.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Support contact and help-centre addresses: settings with built-in defaults.
QString supportSetting(const char* key, const char* fallback)
{
    // A stored empty string counts as not set, so clearing a setting brings the default back. The
    // store is read at every call, so a click handler that calls this sees a changed value without
    // a rebuild.
    const QString value = QSettings().value(QLatin1String(key)).toString();
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

struct HelpCollection
{
    const char* title;
    VIcon icon;
    const char* settingKey;
    const char* address;
};

// The position here is the index that openHelp takes and the order of the cards. A new row gets
// its card without further code, since the loop in the constructor runs over the array's size.
const HelpCollection kCollections[] = {
    {"Getting Started", VIcon::bookmark, "support/helpGettingStarted",
        "https://help.tuvane.app/collections/getting-started"},
    {"Till & Sales", VIcon::basket, "support/helpTill", "https://help.tuvane.app/collections/till-and-sales"},
    {"Cash Ups", VIcon::banknote, "support/helpCashUps", "https://help.tuvane.app/collections/cash-ups"},
    {"Products & Inventory", VIcon::tag, "support/helpProducts", "https://help.tuvane.app/collections/products"},
    {"Suppliers & Orders", VIcon::archive, "support/helpSuppliers", "https://help.tuvane.app/collections/suppliers"},
    {"Reports", VIcon::fileText, "support/helpReports", "https://help.tuvane.app/collections/reports"},
};

// Keys whose values identify this device or its owner: shown with all but the last four
// characters hidden. Product-key material is not shown at all.
const QStringList kMaskedKeys {QStringLiteral("deviceId"), QStringLiteral("productId"), QStringLiteral("computerName"),
    QStringLiteral("userName"), QStringLiteral("registeredOwner")};
const QStringList kHiddenKeys {QStringLiteral("digitalProductId")};

// Keeps the length and shows the last four characters: "AB12CD34" becomes "****CD34". A text of
// four characters or fewer is starred in full, as its last four would be all of it.
QString masked(const QString& text)
{
    if (text.size() <= 4)
        return QString(text.size(), QLatin1Char('*'));
    return QString(text.size() - 4, QLatin1Char('*')) + text.right(4);
}

} // namespace

// An invalid or null value reads N/A. A list is joined, so 1 and 2 give "1, 2", and an empty list
// gives an empty text, not N/A.
QString SupportDetailsScreen::formatDeviceInfoValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("N/A");
    // The exact type is tested as well, because canConvert also accepts other types that can be
    // turned into a list.
    if (value.canConvert<QVariantList>() && value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant& item : value.toList())
            items << item.toString();
        return items.join(QStringLiteral(", "));
    }
    return value.toString();
}

QList<QPair<QString, QString>> SupportDetailsScreen::deviceRows(const DeviceInfoMap& info)
{
    QList<QPair<QString, QString>> rows;
    for (const auto& [key, value] : info) {
        if (kHiddenKeys.contains(key))
            continue;
        QString text = formatDeviceInfoValue(value);
        // N/A stays readable: masked, its three characters would become "***" and look like a
        // value that is present but hidden.
        if (kMaskedKeys.contains(key) && text != QLatin1String("N/A"))
            text = masked(text);
        rows.append({key, text});
    }
    return rows;
}

int SupportDetailsScreen::columnsFor(int width)
{
    // Tested from the larger count down, and each limit belongs to the larger count: a width of
    // exactly threeColumnsFrom gives three.
    return width >= SettingsScreens::threeColumnsFrom ? 3 : width >= SettingsScreens::twoColumnsFrom ? 2 : 1;
}

SupportDetailsScreen::SupportDetailsScreen(std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("supportDetailsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    outer->setSpacing(16);
    outer->addWidget(new SettingsHeader(QStringLiteral("Support"), std::move(onSideMenu), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(SettingsStyle::scrollBars());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    scroll->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    // layoutCards counts this right margin of 8 and the article panel's side padding of 24, so a
    // change to either must be made there too.
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(16);

    auto* access = new SettingsPanel(column);
    auto* accessLayout = new QVBoxLayout(access);
    accessLayout->setContentsMargins(24, 20, 24, 20);
    accessLayout->setSpacing(10);
    accessLayout->addWidget(SettingsStyle::label(QStringLiteral("Secure Support Sign-In"), 17, 700, access));
    auto* accessText = SettingsStyle::label(
        QStringLiteral("Give the support team temporary access to your company without sharing your own login."), 14,
        400, access, 0.6);
    accessText->setWordWrap(true);
    accessLayout->addWidget(accessText);
    auto* shareRow = new QHBoxLayout;
    auto* share = new VPrimaryButton(
        [this] { shareAccess(); }, VKit::accent(), Qt::white, QStringLiteral("Share Access"), {}, access);
    share->setObjectName(QStringLiteral("shareAccessButton"));
    m_share = share;
    m_shareSpinner = new VSpinner(24, 3, access);
    m_shareSpinner->hide();
    shareRow->addWidget(m_share);
    shareRow->addWidget(m_shareSpinner);
    shareRow->addStretch();
    accessLayout->addLayout(shareRow);
    // Sharing opens the company to support staff: only for those who may change its settings.
    m_share->setVisible(isShareOffered());
    // Asked while building, so the button and this hint do not follow a later change of permission
    // on this instance; shareAccess asks again at the click.
    if (!isShareOffered())
        accessLayout->addWidget(SettingsStyle::label(
            QStringLiteral("Ask a manager who can change settings to share access."), 13, 400, access, 0.55));
    accessLayout->addWidget(SettingsStyle::divider(access));
    accessLayout->addWidget(SettingsStyle::label(QStringLiteral("REMOTE SUPPORT"), 11, 600, access, 0.5));
    accessLayout->addWidget(SettingsStyle::label(QStringLiteral("TeamViewer QuickSupport"), 14, 700, access));
    auto* download = new VSecondaryButton(
        [] { openAddress(QUrl(supportSetting("support/remoteToolUrl", "https://www.teamviewer.com/en/download/"))); },
        QStringLiteral("Download TeamViewer"), {.icon = VIcon::download}, access);
    download->setObjectName(QStringLiteral("downloadTeamViewer"));
    auto* downloadRow = new QHBoxLayout;
    downloadRow->addWidget(download);
    downloadRow->addStretch();
    accessLayout->addLayout(downloadRow);
    layout->addWidget(access);

    auto* articles = new SettingsPanel(column);
    auto* articlesLayout = new QVBoxLayout(articles);
    articlesLayout->setContentsMargins(24, 20, 24, 20);
    articlesLayout->setSpacing(12);
    articlesLayout->addWidget(SettingsStyle::label(QStringLiteral("Featured Articles"), 17, 700, articles));
    m_grid = new QWidget(articles);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(SettingsScreens::cardGap);
    // Each card gets a parent and a place in m_cards but no cell in the grid; layoutCards gives it
    // one. The button's handler copies i, the card's index in kCollections.
    for (int i = 0; i < int(std::size(kCollections)); ++i) {
        auto* card = new SettingsPanel(m_grid);
        card->setFixedHeight(SettingsScreens::cardHeight);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 14, 16, 14);
        auto* icon = new QLabel(card);
        icon->setPixmap(VIcons::pixmap(kCollections[i].icon, VKit::accent(), 26, 2.0, devicePixelRatioF()));
        cardLayout->addWidget(icon);
        auto* title = SettingsStyle::label(QString::fromUtf8(kCollections[i].title), 15, 600, card);
        title->setWordWrap(true);
        cardLayout->addWidget(title);
        cardLayout->addStretch();
        auto* view = new VSecondaryButton([this, i] { openHelp(i); }, QStringLiteral("View articles"), {}, card);
        cardLayout->addWidget(view, 0, Qt::AlignLeft);
        m_cards.append(card);
    }
    articlesLayout->addWidget(m_grid);
    layout->addWidget(articles);

    auto* contact = new SettingsPanel(column);
    auto* contactLayout = new QVBoxLayout(contact);
    contactLayout->setContentsMargins(24, 20, 24, 20);
    contactLayout->setSpacing(10);
    contactLayout->addWidget(SettingsStyle::label(QStringLiteral("Contact Us"), 17, 700, contact));
    auto* contactRow = new QHBoxLayout;
    auto* mail = new VSecondaryButton(
        [] { openAddress(supportEmailUri()); }, supportEmailAddress(), {.icon = VIcon::note}, contact);
    // The number shown and the number dialled are two settings, to be changed together. The shown
    // one is read now, the dialled one at the click; it is stored without a scheme, as "tel:" is
    // put in front.
    const QString phone = supportSetting("support/phoneDisplay", "+27 21 000 0000");
    auto* call = new VSecondaryButton(
        [] { openAddress(QUrl(QStringLiteral("tel:") + supportSetting("support/phoneDial", "+27210000000"))); }, phone,
        {.icon = VIcon::user}, contact);
    contactRow->addWidget(mail);
    contactRow->addWidget(call);
    contactRow->addStretch();
    contactLayout->addLayout(contactRow);
    contactLayout->addWidget(SettingsStyle::divider(contact));
    contactLayout->addWidget(SettingsStyle::label(QStringLiteral("SUPPORT HOURS"), 11, 600, contact, 0.5));
    contactLayout->addWidget(SettingsStyle::label(QStringLiteral("Mon–Fri · 08:00–20:00"), 14, 400, contact));
    contactLayout->addWidget(SettingsStyle::label(QStringLiteral("Sat–Sun · 08:00–17:00"), 14, 400, contact));
    layout->addWidget(contact);

    auto* device = new SettingsPanel(column);
    device->setObjectName(QStringLiteral("devicePanel"));
    auto* deviceLayout = new QGridLayout(device);
    deviceLayout->setContentsMargins(24, 20, 24, 20);
    deviceLayout->setHorizontalSpacing(16);
    deviceLayout->setVerticalSpacing(6);
    deviceLayout->addWidget(SettingsStyle::label(QStringLiteral("Device Details"), 17, 700, device), 0, 0, 1, 2);
    // Row 0 holds the heading. The platform line takes row 1 if there is a brand, and otherwise
    // the first device value does, so no gap is left.
    int row = 1;
    if (!platformBrand().isEmpty())
        deviceLayout->addWidget(
            SettingsStyle::label(QStringLiteral("Platform: ") + platformBrand(), 14, 500, device), row++, 0, 1, 2);
    // Filtered and masked before anything is stored, so m_rows holds the same texts the labels
    // show.
    m_rows = deviceRows(DeviceInfo::getDeviceInfo());
    for (const auto& [key, value] : m_rows) {
        deviceLayout->addWidget(SettingsStyle::label(key + QLatin1Char(':'), 12, 400, device, 0.55), row, 0);
        auto* text = SettingsStyle::label(value, 13, 400, device);
        text->setWordWrap(true);
        deviceLayout->addWidget(text, row++, 1);
    }
    deviceLayout->setColumnStretch(0, 2);
    deviceLayout->setColumnStretch(1, 3);
    layout->addWidget(device);
    layout->addStretch();
    scroll->setWidget(column);
    // Must follow setWidget, which turns the widget's background filling on.
    column->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    layoutCards();
}

SupportDetailsScreen::~SupportDetailsScreen() = default;

// Asks afresh at each call, by the same permission name that guards the general and account
// sections.
bool SupportDetailsScreen::isShareOffered() const
{
    return checkPermission({}, QStringLiteral("Allow General Settings"));
}

// The 56 is the panel's 24 on both sides plus the column's right margin of 8. With the count
// unchanged nothing is moved, which keeps the many resize events of a window drag cheap.
void SupportDetailsScreen::layoutCards()
{
    // The grid's width follows from the screen's: its margins and the panel's padding.
    const int columns = columnsFor(width() - 2 * SettingsScreens::wideMargin - 56);
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QWidget* card : m_cards)
        m_gridLayout->removeWidget(card);
    // Fills row by row: with three columns the fifth card, i = 4, goes to row 1, column 1; with
    // two columns it goes to row 2, column 0.
    for (int i = 0; i < m_cards.size(); ++i)
        m_gridLayout->addWidget(m_cards[i], i / columns, i % columns);
}

// width() already gives the new size here, so the columns are worked out for the size just taken
// on.
void SupportDetailsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

void SupportDetailsScreen::openHelp(int collection)
{
    if (collection < 0 || collection >= int(std::size(kCollections)))
        return;
    const HelpCollection& help = kCollections[collection];
    openAddress(QUrl(supportSetting(help.settingKey, help.address)));
}

// Stops when a share is running, when the permission is not held at this moment, or when topOf
// finds a question dialog, so a second click does not stack a second question.
void SupportDetailsScreen::shareAccess()
{
    if (m_sharing || !isShareOffered() || VQuestionDialog::topOf(this))
        return;
    // Sharing opens the company to support staff: the user says so first.
    QPointer<SupportDetailsScreen> self(this);
    VQuestionDialog::open(this,
        {.title = QStringLiteral("Share Access?"),
            .lines = {QStringLiteral("The support team gets temporary access to your company's till data and "
                                     "settings, without your own login. Share access now?")},
            .yesLabel = QStringLiteral("Share Access"),
            .noLabel = QStringLiteral("Cancel")},
        [self](bool yes) {
            // The answer may come after the screen is destroyed, so the guarded pointer is tested
            // before m_sharing. That flag is looked at again because it may have changed while the
            // question stood open.
            if (yes && self && !self->m_sharing)
                runDetached(self->runShare(), QStringLiteral("Share support access"));
        });
}

// A QCoro task runs at once up to its first suspension, so m_sharing is set and the spinner shown
// before runDetached receives the task.
QCoro::Task<void> SupportDetailsScreen::runShare()
{
    QPointer<SupportDetailsScreen> self(this);
    m_sharing = true;
    m_share->hide();
    m_shareSpinner->show();
    bool shared = false;
    // Failure comes as a false result or as an exception. Both leave `shared` false and lead to
    // the same toast, while the exception's text goes only to the log. Success is shown here just
    // by the button coming back.
    try {
        shared = co_await service<UserBloc>().shareSupportLoginConveyan(VScreenContext::of(this));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error sharing support access: %1").arg(QString::fromUtf8(e.what()));
    }
    // The screen can be destroyed during the wait. The coroutine's own locals survive that and the
    // members do not, so this test comes before any use of them.
    if (!self)
        co_return;
    m_sharing = false;
    m_shareSpinner->hide();
    m_share->show();
    if (!shared)
        VToastError::showToast(this, QStringLiteral("Access could not be shared. Check the connection and try again."),
            QStringLiteral("Not Shared"), {.type = VToastType::error});
}
