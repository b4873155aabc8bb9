/*
 * Two picker cards, company and site, over records kept in store boxes. Both fill their rows from
 * a filtered and sorted list and receive a pick as a row number, which they look up in a freshly
 * built list before marking the record and rebuilding the rows. The choice lives in the records'
 * isSignedIn marks, not in the screens. Continue on the company card opens the site card; Continue
 * on the site card starts the rest of the sign-in, provided some site is marked.
 */
#include "backend/detached_task.h"
#include "flows/auth/sign_in_flow.h"
#include "models/company.h"
#include "models/site.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/company_selection_screen.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/site_selection_screen.h"
#include "store/box.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "components/v_toast_error.h"

namespace {

// Keeps records without a valid deletion time whose live value is 1; a missing value counts as 0
// and drops the record. Row numbers are positions in this list, so filling and choosing must both
// go through it.
template<class T> std::vector<std::shared_ptr<T>> listed(Box& box)
{
    std::vector<std::shared_ptr<T>> records;
    for (auto& record : box.valuesAs<T>()) {
        if (!record->deletedAt.isValid() && record->live.value_or(0) == 1)
            records.push_back(record);
    }
    // Case is ignored and a missing name compares as empty, so it comes first. Equal names keep
    // their box order, which keeps row numbers steady between two calls.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->name.value_or(QString()).toLower() < b->name.value_or(QString()).toLower();
    });
    return records;
}

// Clears every record of the box (listed or not) and marks the chosen one.
template<class T> void markChosen(Box& box, const std::shared_ptr<T>& chosen)
{
    // The comparison below is between pointers, so chosen has to be the box's own object and not a
    // copy; it must not be null.
    for (auto& record : box.valuesAs<T>()) {
        if (record != chosen) {
            record->isSignedIn = false;
            record->save();
        }
    }
    chosen->isSignedIn = true;
    chosen->save();
}

void clearLayout(QVBoxLayout* layout)
{
    // takeAt hands the item to the caller, and deleting a layout item does not delete its widget,
    // so both are deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

template<class T> void fillRows(QVBoxLayout* rows, Box& box, const QString& unnamed, std::function<void(int)> onChoose)
{
    clearLayout(rows);
    int index = 0;
    for (const auto& record : listed<T>(box)) {
        const QString text = record->name ? *record->name : unnamed;
        // Each lambda copies the index of its moment, so the third row passes 2 however far the
        // loop goes on.
        rows->addWidget(
            new SelectionRow(text, record->isSignedIn.value_or(false), [onChoose, index] { onChoose(index); }));
        ++index;
    }
}

} // namespace

CompanySelectionScreen::CompanySelectionScreen(QWidget* parent)
    : AuthModalCard(parent)
{
    setObjectName(QStringLiteral("CompanySelectionScreen"));
    body()->addWidget(AuthUi::title(QStringLiteral("Choose Company"), 20));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(5);
    body()->addLayout(m_rows);
    body()->addSpacing(10);
    auto* button = new AuthUi::BusyLargeButton(
        QStringLiteral("Continue"), [this] { pressContinue(); }, this);
    button->setObjectName(QStringLiteral("continueButton"));
    body()->addWidget(button);
    rebuild();
}

void CompanySelectionScreen::rebuild()
{
    fillRows<Company>(m_rows, SignInServices::create()->box(QStringLiteral("companyBox")),
        QStringLiteral("Unknown Company"), [this](int row) { choose(row); });
}

void CompanySelectionScreen::choose(int row)
{
    Box& box = SignInServices::create()->box(QStringLiteral("companyBox"));
    const auto records = listed<Company>(box);
    // The box may hold fewer records than when the rows were drawn; a number past the end is
    // ignored.
    if (row < 0 || row >= int(records.size()))
        return;
    markChosen(box, records[size_t(row)]);
    rebuild();
}

void CompanySelectionScreen::pressContinue()
{
    // Opened first because this screen is the anchor for the new card.
    showSiteSelectionModal();
    SlideUpModal::closeContaining(this);
}

void CompanySelectionScreen::showSiteSelectionModal()
{
    openAuthModal(this, new SiteSelectionScreen);
}

SiteSelectionScreen::SiteSelectionScreen(ScreenBeneath beneath, QWidget* parent)
    : AuthModalCard(parent)
{
    setObjectName(QStringLiteral("SiteSelectionScreen"));
    body()->addWidget(AuthUi::title(QStringLiteral("Choose Location"), 20));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(5);
    body()->addLayout(m_rows);
    body()->addSpacing(10);
    m_continue = new AuthUi::BusyLargeButton(
        QStringLiteral("Continue"), [this] { pressContinue(); }, this);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    body()->addWidget(m_continue);
    QPointer<SiteSelectionScreen> guard(this);
    // The sign-in flow shares this host and may still hold it once the card is gone; the guard
    // turns late busy calls into no-ops.
    m_host = std::make_shared<ModalSignInHost>(
        this,
        [guard](bool busy) {
            if (guard)
                guard->setBusy(busy);
        },
        beneath);
    rebuild();
}

void SiteSelectionScreen::rebuild()
{
    fillRows<Site>(m_rows, SignInServices::create()->box(QStringLiteral("siteBox")), QStringLiteral("Unknown Site"),
        [this](int row) { choose(row); });
}

void SiteSelectionScreen::choose(int row)
{
    Box& box = SignInServices::create()->box(QStringLiteral("siteBox"));
    const auto records = listed<Site>(box);
    if (row < 0 || row >= int(records.size()))
        return;
    markChosen(box, records[size_t(row)]);
    rebuild();
}

void SiteSelectionScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_continue->setBusy(busy);
}

void SiteSelectionScreen::pressContinue()
{
    auto services = SignInServices::create();
    bool chosen = false;
    // Read from the box, so a site already marked when the card opened counts without a new click.
    for (const auto& site : services->box(QStringLiteral("siteBox")).valuesAs<Site>())
        chosen = chosen || site->isSignedIn.value_or(false);
    if (!chosen) {
        VToastOptions options;
        options.type = VToastType::error;
        options.autoCloseDuration = std::chrono::seconds(4);
        VToastError::showToast(this, QStringLiteral("Please select a location to continue"),
            QStringLiteral("No Location Selected"), options);
        return;
    }
    runDetached(SignInFlow::completeSiteSelection({m_host, services}), QStringLiteral("Site selection"));
}
