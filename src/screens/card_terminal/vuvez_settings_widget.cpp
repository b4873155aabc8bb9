/*
 * Shows the card terminal's settings as a form, either in a modal or as a page of its own, and
 * writes them back through GeneralSettingBloc. build() fills the controls from the stored records,
 * after which storeMissingDefaults() writes defaults for the empty ones in the background. Text
 * lives in the fields, while the two dropdown choices live in m_clientType and m_currency; save()
 * gathers both kinds into one bulk write. The URL field drives the rest: its text decides whether
 * the consent box shows, and it is checked against the client type on leaving the field and again
 * before saving.
 */
#include "screens/card_terminal/vuvez_settings_widget.h"

#include "components/v_display_helpers.h"

#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "blocs/card_terminal_settings.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_large.h"
#include "components/v_display_helpers.h"
#include "components/v_dropdown_plain.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "flows/card_terminal/card_terminal_form.h"
#include "models/general_setting.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Upper limit in pixels for both forms of display: openDialog() fixes the width from it, and the
// page uses it as a maximum.
constexpr int kCardWidth = 700;

// The key does three jobs: it names the stored setting, the lookup entry in m_fields and the
// widget's object name.
struct FieldRow
{
    const char* key;
    const char* label;
    const char* hint;
};

// The rows appear in this order. "vuvez_url" must stay in the table, since urlField() is used
// without a null check, and so must each key of CardTerminalForm::saveOrder() that is not one of
// the two dropdown settings, since save() reads its field directly.
const FieldRow kTextRows[] = {
    {"vuvez_url", "Endpoint URL", "Enter Url..."},
    {"merchant_id", "Merchant ID", "Enter Merchant Number..."},
    {"terminal_id", "Terminal ID", "Enter Terminal Number..."},
    {"vuvez_timeout", "Timeout (in millis)", "Enter Timeout Number..."},
    {"vuvez_auth_approve_codes", "Auth Approve Codes (comma delimited)", "Enter Approve Codes..."},
    {"vuvez_auth_reverse_codes", "Auth Reverse Codes (comma delimited)", "Enter Reverse Codes..."},
    {"vuvez_adv_approve_codes", "Advise Approve Codes (comma delimited)", "Enter Approve Codes..."},
};

// The colour is written with its alpha (HexArgb), because the plain name() would drop it and the
// subtitle, at 0.7 opacity, would come out solid.
QLabel* formLabel(const QString& text, int size, int weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(VKit::font(size, weight));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return l;
}

} // namespace

// The controls are filled before any default is written, so what the form first shows comes from
// the records as they were when it opened.
VUVEZSettingsWidget::VUVEZSettingsWidget(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_settings(&service<GeneralSettingBloc>())
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("vuvezSettings"));
    build();
    storeMissingDefaults();
}

VUVEZSettingsWidget::~VUVEZSettingsWidget() = default;

// The close callback needs a pointer to the form itself, so it is set after construction. It holds
// the form weakly and does nothing once the form is gone.
VUVEZSettingsWidget* VUVEZSettingsWidget::openDialog(QWidget* over)
{
    auto* form = new VUVEZSettingsWidget();
    QPointer<VUVEZSettingsWidget> guarded(form);
    form->m_onClose = [guarded] {
        if (guarded)
            SlideUpModal::closeContaining(guarded);
    };
    // A window 600 wide gives a form of 570, leaving 15 at each side; from 700 upwards the form is
    // 700.
    const int available = over->window()->width();
    form->setFixedWidth(available < kCardWidth ? available - 30 : kCardWidth);
    SlideUpModal::open(over, form, SlideUpModal::Dismiss::never);
    return form;
}

QLineEdit* VUVEZSettingsWidget::urlField() const
{
    return m_fields.value(QStringLiteral("vuvez_url"));
}

// Gives null for a key that has no text row, such as the client type or the currency.
QLineEdit* VUVEZSettingsWidget::field(const QString& key) const
{
    return m_fields.value(key);
}

// Creates the controls in display order. refreshInsecureNote() comes at the very end because it
// needs the URL field, the note and the checkbox.
void VUVEZSettingsWidget::build()
{
    const VColorRoles& roles = VPalette::roles();
    const auto value = [this](const QString& key) {
        // A record shows its value, even an empty one; only a missing record shows the default.
        const auto record = m_settings->findSetting(key);
        return record ? record->value.value_or(QString()) : CardTerminalForm::shownDefault(key);
    };
    // These members, not the dropdowns, are what save() reads; the dropdown callbacks keep them up
    // to date.
    m_clientType = value(QStringLiteral("vuvez_client_type"));
    m_currency = value(QStringLiteral("vuvez_currency_code"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 16, 16, 24);
    outer->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->addStretch();
    // m_onClose is looked up when the button is pressed, not when it is built, which lets
    // openDialog() supply it later.
    auto* close = new VBackIcon(
        [this] {
            if (m_onClose)
                m_onClose();
        },
        {.iconData = VIcon::close, .iconSize = 26}, this);
    close->setObjectName(QStringLiteral("close"));
    top->addWidget(close);
    outer->addLayout(top);

    auto* icon = new QLabel(this);
    // The card terminal's icon, as its payment method shows it.
    icon->setPixmap(getIconData(QStringLiteral("smartphone"), VKit::accent(), 44).pixmap(QSize(44, 44), 2.0));
    icon->setAlignment(Qt::AlignCenter);
    outer->addWidget(icon);
    outer->addSpacing(8);
    auto* title = formLabel(QStringLiteral("vuVEZ Settings"), 22, 700, roles.onSurface, this);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    outer->addSpacing(4);
    auto* line = formLabel(QStringLiteral("Configure your Adumo PAX payment device to accept card payments"), 14, 400,
        VKit::withAlpha(roles.onSurface, 0.7), this);
    line->setAlignment(Qt::AlignCenter);
    outer->addWidget(line);
    outer->addSpacing(6);
    auto* note
        = formLabel(QStringLiteral("CONTACT SUPPORT FOR CONFIGURATION INFORMATION"), 12, 600, VKit::accent(), this);
    note->setAlignment(Qt::AlignCenter);
    outer->addWidget(note);
    outer->addSpacing(18);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 12, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Captures the row counter by reference, so each call moves on to the next grid row. The fixed
    // label width lines the controls up.
    const auto addRow = [&](const QString& text, QWidget* control) {
        auto* l = formLabel(text, 14, 500, roles.onSurface, this);
        l->setFixedWidth(300);
        grid->addWidget(l, row, 0, Qt::AlignVCenter);
        grid->addWidget(control, row, 1);
        ++row;
    };

    QList<VDropdownPlainItem> types;
    for (const auto& choice : CardTerminalForm::clientTypes())
        types.append({choice.value, choice.label});
    m_clientTypeDropdown = new VDropdownPlain(
        m_clientType, types, [this](const QString& chosen) { chooseClientType(chosen); }, QMargins(10, 0, 10, 0), this);
    m_clientTypeDropdown->setObjectName(QStringLiteral("clientType"));
    addRow(QStringLiteral("Select Client Type"), m_clientTypeDropdown);

    for (const FieldRow& r : kTextRows) {
        const QString key = QString::fromLatin1(r.key);
        auto* edit = new VTextField({.hintText = QString::fromLatin1(r.hint)}, this);
        edit->setObjectName(key);
        // Set before textChanged is connected below. Otherwise this call would run
        // refreshInsecureNote() while the note and the checkbox do not exist yet.
        edit->setText(value(key));
        m_fields.insert(key, edit);
        addRow(QString::fromLatin1(r.label), edit);
        if (key == QLatin1String("vuvez_url")) {
            // The filter lets eventFilter() see the field lose focus, which is when the address
            // warning is given.
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textChanged, this, [this] { refreshInsecureNote(); });
            // Note and checkbox share one box because refreshInsecureNote() hides the checkbox's
            // parent. The box goes in column 1 without a label, so it is placed by hand and
            // advances the row counter itself.
            auto* box = new QWidget(this);
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setSpacing(4);
            m_insecureNote = formLabel({}, 12, 500, QColor(0xE6, 0x7E, 0x22), box);
            m_insecureNote->setObjectName(QStringLiteral("insecureNote"));
            m_insecure = new QCheckBox(QStringLiteral("Allow unencrypted card traffic to this address"), box);
            m_insecure->setObjectName(QStringLiteral("allowInsecure"));
            m_insecure->setFont(VKit::font(13, 400));
            m_insecure->setChecked(CardTerminalSettings::read(*m_settings).allowInsecure);
            boxLayout->addWidget(m_insecureNote);
            boxLayout->addWidget(m_insecure);
            grid->addWidget(box, row, 1);
            ++row;
        }
    }

    QList<VDropdownPlainItem> currencies;
    for (const QString& code : CardTerminalForm::currencies())
        currencies.append({code, code});
    m_currencyDropdown = new VDropdownPlain(
        m_currency, currencies, [this](const QString& chosen) { chooseCurrency(chosen); }, QMargins(10, 0, 10, 0),
        this);
    m_currencyDropdown->setObjectName(QStringLiteral("currency"));
    addRow(QStringLiteral("Currency Code"), m_currencyDropdown);
    outer->addLayout(grid);
    outer->addSpacing(20);

    // The page order is fixed by setLoading(): index 0 is the button, index 1 the spinner. The
    // fixed height keeps the form still when they are swapped.
    m_saveArea = new QStackedWidget(this);
    m_saveArea->setFixedHeight(VKit::largeHeight);
    m_saveArea->setContentsMargins(0, 0, 12, 0);
    auto* saveButton
        = new VButtonPrimaryLarge([this] { runDetached(save(), QStringLiteral("Card-terminal settings save")); },
            VKit::accent(), QStringLiteral("Save"), m_saveArea);
    saveButton->setObjectName(QStringLiteral("save"));
    auto* spinnerBox = new QWidget(m_saveArea);
    auto* spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(new VSpinner(32, 4, spinnerBox), 0, Qt::AlignCenter);
    m_saveArea->addWidget(saveButton);
    m_saveArea->addWidget(spinnerBox);
    outer->addWidget(m_saveArea);
    refreshInsecureNote();
}

// A missing record, a null value and an empty value all count as missing; any other stored value
// is left alone. Each default is a separate detached write.
void VUVEZSettingsWidget::storeMissingDefaults()
{
    // Not awaited: the form is usable while they are stored.
    for (const auto& [key, fallback] : CardTerminalForm::storedDefaults()) {
        const auto record = m_settings->findSetting(key);
        if (!record || !record->value || record->value->isEmpty())
            runDetached(m_settings->upsertGeneralSetting(key, fallback), QStringLiteral("Card-terminal default"));
    }
}

// Also rewrites the address to suit the new type, which refreshes the encryption note through
// textChanged.
void VUVEZSettingsWidget::chooseClientType(const QString& value)
{
    m_clientType = value;
    QLineEdit* url = urlField();
    url->setText(CardTerminalForm::addressForClientType(value, url->text()));
    // Brings the dropdown into line when the call did not come from it. findData() gives -1 for an
    // unknown value, which leaves the dropdown as it is; the comparison avoids setting an index it
    // already has.
    const int index = m_clientTypeDropdown->findData(value);
    if (index >= 0 && m_clientTypeDropdown->currentIndex() != index)
        m_clientTypeDropdown->setCurrentIndex(index);
}

void VUVEZSettingsWidget::chooseCurrency(const QString& value)
{
    m_currency = value;
    const int index = m_currencyDropdown->findData(value);
    if (index >= 0 && m_currencyDropdown->currentIndex() != index)
        m_currencyDropdown->setCurrentIndex(index);
}

// Runs on each change of the address. The tick is left as it was when the box hides, so it is
// still there if the user types an address that needs it again; save() ignores it in the meantime.
void VUVEZSettingsWidget::refreshInsecureNote()
{
    const bool needed = CardTerminalForm::needsInsecureConsent(urlField()->text());
    m_insecureNote->setText(needed ? QStringLiteral("This address is not encrypted: card traffic to it can be read "
                                                    "on the network. Use wss:// or https://.")
                                   : QString());
    // The row's box goes with them, so that it leaves no gap.
    m_insecure->parentWidget()->setVisible(needed);
}

// Gives a warning and nothing more: the text stays, and it is save() that refuses a wrong address.
// The event is passed on, so the field still handles its loss of focus.
bool VUVEZSettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == urlField() && event->type() == QEvent::FocusOut) {
        if (const auto warning = CardTerminalForm::focusWarning(m_clientType, urlField()->text()))
            VToastError::showToast(this, *warning, QStringLiteral("Url Warning"));
    }
    return QWidget::eventFilter(watched, event);
}

void VUVEZSettingsWidget::setLoading(bool loading)
{
    m_isLoading = loading;
    m_saveArea->setCurrentIndex(loading ? 1 : 0);
}

// Runs in three steps: check the address, gather all values, then write them in one bulk call.
// Everything is read from the controls before the first suspension, so edits made during the write
// do not get into it.
QCoro::Task<void> VUVEZSettingsWidget::save()
{
    // A second press while a write is running ends here, since m_isLoading stays set until the
    // write returns.
    if (m_isLoading || !m_settings)
        co_return;
    QLineEdit* url = urlField();
    const CardTerminalForm::SaveCheck check = CardTerminalForm::checkBeforeSave(m_clientType, url->text());
    // Nothing is stored on a failed check. The field receives the corrected address and the focus,
    // and the user has to press Save again to accept it.
    if (!check.ok) {
        VToastError::showToast(this, check.message, QStringLiteral("Url Error"));
        url->setText(check.correctedAddress);
        url->setFocus();
        co_return;
    }
    GeneralSettingEntries entries;
    for (const QString& key : CardTerminalForm::saveOrder()) {
        // The two dropdown settings have no entry in m_fields, so they must be picked out before
        // the lookup in the last branch, which would give null for them.
        if (key == QLatin1String("vuvez_client_type"))
            entries.append({key, m_clientType});
        else if (key == QLatin1String("vuvez_currency_code"))
            entries.append({key, m_currency});
        else
            entries.append({key, m_fields.value(key)->text()});
    }
    // The consent holds only for an address that needs it.
    const bool consentShown = CardTerminalForm::needsInsecureConsent(url->text());
    // With the box shown, the tick is stored as "1" or "0". With the box hidden, an existing
    // record is set to "0", so consent given for an earlier address does not carry over to the new
    // one; when no record exists, none is created.
    if (consentShown || m_settings->findSetting(QString::fromLatin1(kCardAllowInsecureKey)))
        entries.append({QString::fromLatin1(kCardAllowInsecureKey),
            consentShown && m_insecure->isChecked() ? QStringLiteral("1") : QStringLiteral("0")});

    // The form can be closed during the write. The weak pointer is tested straight after the
    // await, before any member is touched.
    QPointer<VUVEZSettingsWidget> self(this);
    setLoading(true);
    co_await m_settings->upsertGeneralSettingsBulk(entries);
    if (!self)
        co_return;
    setLoading(false);
    VToastError::showSuccessToast(
        this, QStringLiteral("Settings saved successfully."), QStringLiteral("vuVEZ Settings"));
}

void VUVEZSettingsWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

// The roles are read at each paint, so the card follows a changed palette at its next repaint,
// unlike the labels, whose colours were fixed in build().
void VUVEZSettingsWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 16, roles.surface, roles.tertiary);
}

// Wraps the same form in a scrolling page. Here closing pops the current route, where openDialog()
// closes a modal.
VUVEZSettingsPage::VUVEZSettingsPage(QWidget* parent)
    : QWidget(parent)
    , m_form(new VUVEZSettingsWidget([] {
        if (RootRoutes* routes = RootRoutes::current())
            routes->pop();
    }))
{
    setObjectName(QStringLiteral("vuvezSettingsPage"));
    setAutoFillBackground(true);
    // The holder inherits this Window colour, and QScrollArea::setWidget() turns on its background
    // fill, so the scrolled area matches the page.
    QPalette p = palette();
    p.setColor(QPalette::Window, VPalette::roles().background);
    setPalette(p);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(15, 20, 15, 20);
    holderLayout->addStretch();
    // The form has the only non-zero stretch, so it takes the width first, up to the maximum set
    // below; the stretches on both sides share what is left and centre it.
    holderLayout->addWidget(m_form, 1, Qt::AlignTop);
    holderLayout->addStretch();
    m_form->setMaximumWidth(kCardWidth);
    scroll->setWidget(holder);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}
