/*
 * Shows the company's two names in editable fields and saves them in two stages, first to the
 * local company record and then to the server through the company bloc. Typing sets one flag and a
 * running send sets another; refresh() turns the pair into the Save button, the spinner or
 * neither. save() guards the entry and starts runSave() as a detached coroutine, which has to
 * check that the screen still exists once its wait is over.
 */
#include "screens/settings/account/account_settings_screen.h"

#include "backend/detached_task.h"
#include "blocs/company_bloc.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "components/v_button_primary.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/company.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

AccountSettingsScreen::AccountSettingsScreen(std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accountSettingsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    outer->setSpacing(16);
    m_header = new SettingsHeader(QStringLiteral("Account"), std::move(onSideMenu), this);
    outer->addWidget(m_header);
    auto* panel = new SettingsPanel(this);
    auto* body = new QVBoxLayout(panel);
    body->setContentsMargins(24, 22, 24, 24);
    body->setSpacing(10);
    body->addWidget(SettingsStyle::label(QStringLiteral("Company Information"), 17, 700, panel));
    const auto company = currentCompanyOrEmpty();
    m_name = new VTextField({.hintText = QStringLiteral("Enter company name...")}, panel);
    m_name->setObjectName(QStringLiteral("companyNameField"));
    m_name->setText(company->name.value_or(QString()));
    m_trading = new VTextField({.hintText = QStringLiteral("Enter...")}, panel);
    m_trading->setObjectName(QStringLiteral("tradingAsField"));
    m_trading->setText(company->tradingAs.value_or(QString()));
    for (auto [label, field] :
        {std::pair {QStringLiteral("Company Name *"), m_name}, std::pair {QStringLiteral("Trading As *"), m_trading}}) {
        body->addWidget(SettingsStyle::label(label, 13, 500, panel, 0.8));
        field->setFixedHeight(40);
        body->addWidget(field);
        // textEdited reports typing but not setText(), so values filled in by code do not bring up
        // Save.
        connect(field, &QLineEdit::textEdited, this, [this] {
            m_changed = true;
            refresh();
        });
    }
    auto* saveRow = new QHBoxLayout;
    auto* save
        = new VPrimaryButton([this] { this->save(); }, VKit::accent(), Qt::white, QStringLiteral("Save"), {}, panel);
    save->setObjectName(QStringLiteral("saveButton"));
    m_save = save;
    m_spinner = new VSpinner(24, 3, panel);
    saveRow->addWidget(m_save);
    saveRow->addWidget(m_spinner);
    saveRow->addStretch();
    body->addSpacing(6);
    body->addLayout(saveRow);
    outer->addWidget(panel);
    outer->addStretch();
    refresh();
}

AccountSettingsScreen::~AccountSettingsScreen() = default;

bool AccountSettingsScreen::isSaveShown() const
{
    // isHidden() reads the button's own flag, so the answer holds even while the screen itself is
    // not on display, when isVisible() would be false.
    return !m_save->isHidden();
}

void AccountSettingsScreen::refresh()
{
    m_save->setVisible(m_changed && !m_saving);
    m_spinner->setVisible(m_saving);
}

void AccountSettingsScreen::save()
{
    // save() is public, so it repeats the conditions that hide the button: a second call during a
    // send, or one with nothing typed, does nothing.
    if (m_saving || !m_changed)
        return;
    if (!checkPermission({}, QStringLiteral("Allow General Settings"))) {
        VToastError::showToast(this, QStringLiteral("You do not have permission to change the account settings."),
            QStringLiteral("Not Allowed"), {.type = VToastType::error});
        return;
    }
    runDetached(runSave(), QStringLiteral("Save account"));
}

QCoro::Task<void> AccountSettingsScreen::runSave()
{
    QPointer<AccountSettingsScreen> self(this);
    std::shared_ptr<Company> company;
    // A failure in here returns before m_saving is set, so m_changed stays true and Save remains
    // on show for another try.
    try {
        company = currentCompany();
        // An emptied name travels as the empty text.
        company->name = m_name->text();
        company->tradingAs = m_trading->text();
        company->save();
    } catch (const std::exception& e) {
        VToastError::showToast(this,
            QStringLiteral("The company could not be stored: %1").arg(QString::fromUtf8(e.what())),
            QStringLiteral("Not Saved"), {.type = VToastType::error});
        co_return;
    }
    m_saving = true;
    refresh();
    const bool sent = co_await service<CompanyBloc>().updateCompanyConveyan(company);
    // The screen may be closed during the send; from here on its members may be touched only if it
    // still exists.
    if (!self)
        co_return;
    m_saving = false;
    // m_changed is left true on this path, so refresh() swaps the spinner back for Save.
    if (!sent) {
        VToastError::showToast(this,
            QStringLiteral("The company details are kept on this till and sent again when the server can be reached."),
            QStringLiteral("Not Saved to the Server"), {.type = VToastType::error});
        refresh();
        co_return;
    }
    m_changed = false;
    refresh();
}
