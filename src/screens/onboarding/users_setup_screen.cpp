/*
 * Shows the users in the local box as a table, or a panel with an add button when the box is
 * empty, and moves the wizard back or on. The constructor builds the fixed parts, fills the users
 * area, places the shared "Add User" button and then starts a detached download. Changes announced
 * by UserBloc and the steps of the download lead to rebuild(), which replaces the table or panel
 * from the box. relayout() handles width changes separately, and the two share m_table, which
 * decides whether the shared button is visible.
 */
#include "screens/onboarding/users_setup_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_back_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_table_users_onboarding.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "screens/onboarding/onboarding_screens.h"
#include "screens/onboarding/onboarding_style.h"
#include "screens/onboarding/users_editor_onboarding_screen.h"
#include "store/box.h"
#include "sync/retrieval_utility.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QUuid>
#include <qcoro/qcorotimer.h>

namespace {

QWidget* usersEmptyState(std::function<void()> onAdd, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("usersEmptyState"));
    panel->setAttribute(Qt::WA_StyledBackground);
    const bool dark = currentTheme().dark;
    // The rule is tied to the object name set above, so the grey background and rounded corners
    // stay off the labels and the button inside. Renaming the object means changing the selector
    // too.
    panel->setStyleSheet(QStringLiteral("#usersEmptyState { background: %1; border-radius: 15px; }")
                             .arg(dark ? QStringLiteral("#2A2D31") : QStringLiteral("#F2F3F5")));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 40, 20, 40);
    layout->setSpacing(12);
    auto* icon = new QLabel(panel);
    icon->setPixmap(VIcons::pixmap(VIcon::users, VPalette::roles().onSurface, 44));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(icon);
    auto* text = onboardingLabel(QStringLiteral("Your Till currently has 0 users"), 16, 500, panel);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* add = new VSecondaryButton(std::move(onAdd), QStringLiteral("Add User"),
        {.backgroundColor = Qt::white, .foregroundColor = Qt::black, .icon = VIcon::plus}, panel);
    add->setObjectName(QStringLiteral("emptyAddUserButton"));
    layout->addWidget(add, 0, Qt::AlignHCenter);
    return panel;
}

} // namespace

UsersSetupScreen::UsersSetupScreen(OnboardingPager* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("usersSetupScreen"));
    const Theme& theme = currentTheme();
    m_card = new OnboardingCard;
    auto* body = new QVBoxLayout(m_card);
    body->setContentsMargins(30, 26, 30, 26);
    body->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* back = new VBackIcon([this] { navigateToPreviousPage(); }, {}, m_card);
    back->setObjectName(QStringLiteral("usersBackButton"));
    header->addWidget(back, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(onboardingLabel(QStringLiteral("Users & Permissions"), 22, 600, m_card));
    titles->addWidget(onboardingLabel(QStringLiteral("Add Users to your Till"), 18, 400, m_card));
    header->addLayout(titles, 1);
    body->addLayout(header);

    m_usersArea = new QVBoxLayout;
    m_usersArea->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_usersArea);

    // Created without a place in a layout; relayout() puts it either under the table or into the
    // footer.
    m_addUser = new VSecondaryButton([this] { addUser(); }, QStringLiteral("Add User"),
        {.backgroundColor = VKit::withAlpha(theme.primary, 0.12),
            .foregroundColor = theme.primary,
            .icon = VIcon::plus},
        m_card);
    m_addUser->setObjectName(QStringLiteral("addUserButton"));
    m_addUser->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_underTable = new QWidget(m_card);
    auto* under = new QHBoxLayout(m_underTable);
    under->setContentsMargins(0, 0, 0, 0);
    // The stretch fills the row's right side; relayout() inserts the button at index 0, before it,
    // which keeps the button on the left.
    under->addStretch();
    body->addWidget(m_underTable);
    body->addStretch();

    m_footer = new QHBoxLayout;
    m_footer->setSpacing(12);
    m_footer->addStretch();
    auto* next = new VPrimaryButton(
        [this] { continuePressed(); }, theme.primary, Qt::white, QStringLiteral("Continue"), {}, m_card);
    next->setObjectName(QStringLiteral("usersContinueButton"));
    next->setMinimumWidth(180);
    next->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_footer->addWidget(next);
    body->addLayout(m_footer);

    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(15, 0, 15, 0);
    // Equal stretches above and below centre the card vertically while there is room to spare.
    holderLayout->addStretch();
    holderLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    holderLayout->addStretch();
    QScrollArea* scroll = onboardingScroll(holder, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // With this page as the receiver, Qt drops the connection when the page is destroyed.
    connect(&service<UserBloc>(), &Bloc::changed, this, &UsersSetupScreen::rebuild);
    // The order matters: rebuild() needs m_usersArea and m_addUser to exist, and relayout() reads
    // the m_table it sets. fetchData() comes last because a QCoro task starts running at once, up
    // to its first suspension, and it calls rebuild() too.
    rebuild();
    relayout();
    runDetached(fetchData(), QStringLiteral("Onboarding users download"));
}

UsersSetupScreen::~UsersSetupScreen() = default;

QCoro::Task<void> UsersSetupScreen::fetchData()
{
    // The task is detached and may resume after the page has been destroyed. The guarded pointer
    // is therefore checked after each co_await, before any member is touched.
    QPointer<UsersSetupScreen> self(this);
    const auto context = VScreenContext::of(this);
    auto connection = std::make_shared<AppConnectionContext>(context);
    co_await HttpUtility::checkConnection(connection);
    if (!self)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(OnboardingLayout::usersDownloadDelayMs));
    if (!self)
        co_return;
    // Shows what the box holds now, so the page is up to date while the download is still running.
    rebuild();
    // The download lives in this frame, so that it outlasts the page if the wizard moves on.
    auto retrieval = std::make_shared<RetrievalUtility>();
    co_await retrieval->fetchUsers(*context);
    if (!self)
        co_return;
    // Reached once fetchUsers() has returned with the page still alive; if it throws, the flag
    // stays false and this last rebuild is skipped.
    m_downloadDone = true;
    rebuild();
}

void UsersSetupScreen::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both are released here. The
    // widget goes through deleteLater() so that a handler still running inside it can return
    // first.
    while (QLayoutItem* item = m_usersArea->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old widgets are about to be deleted, so both pointers are cleared before one of them is
    // set again. table(), isEmptyStateShown() and relayout() rely on at most one being set.
    m_table = nullptr;
    m_emptyState = nullptr;
    Box* users = service<UserBloc>().userBox();
    if (users->length() == 0) {
        m_emptyState = usersEmptyState([this] { addUser(); }, m_card);
        m_usersArea->addWidget(m_emptyState);
        // The empty panel has an add button of its own, so the shared one is hidden while it
        // shows.
        m_addUser->hide();
        return;
    }
    QList<VUserItem> items;
    for (const auto& user : users->valuesAs<User>()) {
        if (!user->deletedAt.isValid())
            items.append(vUserItem(*user));
    }
    m_table = new VTableUsersOnboarding(
        items,
        [this](const VUserItem& item) {
            // The row carries a copy of the user's display data, so the record is looked up again
            // by guid in the box at the time of the click. If no record matches, no editor opens.
            for (const auto& user : service<UserBloc>().userBox()->valuesAs<User>()) {
                if (user->guid.value_or(QString()) == item.guid) {
                    showAddUserModal(user);
                    return;
                }
            }
        },
        m_card);
    m_table->setObjectName(QStringLiteral("usersTable"));
    m_table->setFixedHeight(OnboardingLayout::usersTableHeight);
    m_usersArea->addWidget(m_table);
    m_addUser->show();
}

void UsersSetupScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void UsersSetupScreen::relayout()
{
    using namespace OnboardingLayout;
    const bool wide = width() >= wideFrom;
    if (wide) {
        m_card->setFixedSize(usersCardWidth, usersCardHeight);
    } else {
        // setFixedSize() set both the minimum and the maximum, so both are released first;
        // otherwise the card would keep its wide height after the window narrows. The width is
        // then fixed again, and never below 0 when the page is narrower than narrowInset.
        m_card->setMinimumSize(0, 0);
        m_card->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_card->setFixedWidth(std::max(0, width() - narrowInset));
    }
    // The card's size is updated on every call, but the button moves only when the page crosses
    // wideFrom. m_placed forces the first placement, since m_wide starts as true and a wide first
    // pass would otherwise look finished.
    if (m_placed && wide == m_wide)
        return;
    m_placed = true;
    m_wide = wide;
    // Wide: under the table, on its left; narrow: beside "Continue".
    m_footer->removeWidget(m_addUser);
    m_underTable->layout()->removeWidget(m_addUser);
    if (wide) {
        m_addUser->setParent(m_underTable);
        static_cast<QHBoxLayout*>(m_underTable->layout())->insertWidget(0, m_addUser);
    } else {
        m_addUser->setParent(m_card);
        // The footer holds a stretch at 0 and "Continue" at 1, so inserting at 1 gives stretch,
        // "Add User", "Continue".
        m_footer->insertWidget(1, m_addUser);
    }
    // setParent() hides a widget, so visibility is set again after the move, by the same rule as
    // in rebuild(): shown with the table, hidden with the empty panel.
    m_addUser->setVisible(m_table != nullptr);
}

QWidget* UsersSetupScreen::addUserButton() const
{
    return m_addUser;
}

bool UsersSetupScreen::isAddUserBesideContinue() const
{
    // Tells the two places apart by parent: relayout() gives the button to m_card when narrow and
    // to m_underTable when wide.
    return m_addUser->parentWidget() == m_card;
}

void UsersSetupScreen::navigateToNextPage()
{
    // m_controller is a guarded pointer, so this does nothing when no pager was given or it has
    // been destroyed.
    if (m_controller)
        m_controller->animateTo(m_controller->currentPage() + 1, OnboardingLayout::pageMoveMs);
}

void UsersSetupScreen::navigateToPreviousPage()
{
    if (m_controller)
        m_controller->animateTo(m_controller->currentPage() - 1, OnboardingLayout::pageMoveMs);
}

void UsersSetupScreen::continuePressed()
{
    if (service<UserBloc>().userBox()->length() > 0) {
        navigateToNextPage();
        return;
    }
    VToastError::showToast(this, QStringLiteral("Please add a user before continuing."),
        QStringLiteral("Till has 0 users"), {.type = VToastType::error});
}

void UsersSetupScreen::addUser()
{
    // As in the settings: the new user enters the store when its editor saves it.
    const auto company = currentCompanyOrEmpty();
    // The guid exists before the record is stored, as 36 characters without braces; the table's
    // click handler later finds the user by it.
    auto user = std::make_shared<User>(UserFields {
        .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .cguid = guidOr0000(company->guid),
        .live = true,
    });
    AnalyticsService::logEvent(QStringLiteral("user_created"));
    showAddUserModal(std::move(user));
}

QWidget* UsersSetupScreen::showAddUserModal(std::shared_ptr<User> user)
{
    auto* editor = new UsersEditorOnboardingScreen(std::move(user));
    SlideUpModal::open(this, editor, SlideUpModal::Dismiss::never);
    return editor;
}
