/*
 * Edits the till's general settings, which GeneralSettingBloc holds as text under string keys.
 * Check boxes write at once through toggle() and runToggle(), while the prefix and the receipt
 * count wait for their own Save buttons and go through runSaveText(). refresh() runs on bloc
 * changes and on resizes, and sets the boxes, save rows and button layout from the stored values
 * and the page's flags. The writes are coroutines that may outlast the page, so they check a
 * guarded pointer before using members again. Static setters plug in the payment block and the
 * card terminal dialog.
 */
#include "screens/settings/general/general_settings_screen.h"

#include "backend/detached_task.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/general_setting.h"
#include "screens/settings/general/manage_lines_modal.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// These texts are storage keys and also name widgets: a check box carries its key as object name,
// and a Save button the key plus "Save", as in doc_no_prefixSave. Changing one leaves the value
// stored under the old key unread.
const QString kAutoPrint = QStringLiteral("auto_print_receipts");
const QString kReceipts = QStringLiteral("number_of_receipts");
const QString kPrefix = QStringLiteral("doc_no_prefix");
const QString kFiveMinutes = QStringLiteral("sign_out_after_5_min");
const QString kFiveSeconds = QStringLiteral("sign_out_after_5_sec");
// A yes/no setting that is off is written as "0": the record stays on the backend, so every
// other till of the site downloads the change.
const QString kOff = QStringLiteral("0");
const QString kOn = QStringLiteral("1");

// Holds the one factory shared by all screens. It starts empty, which tests as false, and is
// created on first use, so the setter may run at any point of start-up.
GeneralSettingsScreen::BlockFactory& paymentBlock()
{
    static GeneralSettingsScreen::BlockFactory factory;
    return factory;
}

GeneralSettingsScreen::DialogOpener& cardTerminalDialog()
{
    static GeneralSettingsScreen::DialogOpener opener;
    return opener;
}

// Colours are read from the palette at each call, so a box keeps the ones that applied when it was
// built.
QString generalCheckBoxStyle()
{
    const VColorRoles& roles = VPalette::roles();
    return QStringLiteral("QCheckBox { color: %1; spacing: 10px; background: transparent; }"
                          "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px;"
                          " border: 1.5px solid %2; background: %3; }"
                          "QCheckBox::indicator:checked { background: %4; border-color: %4; }")
        .arg(roles.onSurface.name(), VKit::grey().name(), roles.inputFill.name(), VKit::accent().name());
}

// A missing record and a record without a value both give an empty text; callers cannot tell the
// two apart.
QString storedText(const QString& key)
{
    const auto setting = service<GeneralSettingBloc>().findSetting(key);
    return setting ? setting->value.value_or(QString()) : QString();
}

} // namespace

// The constructor reads the factory once, so this has to be called before a screen is built; an
// existing screen keeps the block it has.
void GeneralSettingsScreen::setPaymentMethodsBlock(BlockFactory factory)
{
    paymentBlock() = std::move(factory);
}

// The opener is looked up at each press of "Manage Settings", so a change also reaches screens
// that are already open.
void GeneralSettingsScreen::setCardTerminalDialog(DialogOpener opener)
{
    cardTerminalDialog() = std::move(opener);
}

// The list order is the order of the boxes on the page. The texts are only labels; behaviour hangs
// on the keys, three of which get special handling in runToggle().
const QList<QPair<QString, QString>>& GeneralSettingsScreen::yesNoSettings()
{
    static const QList<QPair<QString, QString>> settings {
        {kAutoPrint, QStringLiteral("Automatically Print Receipts")},
        {QStringLiteral("auto_open_cash_drawer"), QStringLiteral("Automatically Open Cash Drawer")},
        {QStringLiteral("blind_cashup"), QStringLiteral("Blind Cash Up")},
        {QStringLiteral("blind_stocktake"), QStringLiteral("Blind Stock Take")},
        {QStringLiteral("show_account_balance_on_tax_invoices"),
            QStringLiteral("Show Account Balance on Tax Invoices")},
        {kFiveMinutes, QStringLiteral("Sign Out After 5 Minutes On Payment Complete")},
        {kFiveSeconds, QStringLiteral("Sign Out After 5 Seconds On Payment Complete")},
    };
    return settings;
}

GeneralSettingsScreen::GeneralSettingsScreen(std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("generalSettingsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    outer->setSpacing(16);
    m_header = new SettingsHeader(QStringLiteral("General Settings"), std::move(onSideMenu), this);
    outer->addWidget(m_header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(SettingsStyle::scrollBars());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent, because scroll->setWidget() further down takes ownership of it.
    auto* card = new SettingsPanel;
    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(24, 22, 24, 24);
    body->setSpacing(12);
    body->addWidget(SettingsStyle::label(QStringLiteral("Till Settings"), 17, 700, card));

    m_prefix = new VTextField({.hintText = QStringLiteral("Enter prefix...")}, card);
    m_prefix->setObjectName(QStringLiteral("prefixField"));
    m_receipts
        = new VTextField({.keyboardType = VKeyboardType::number, .hintText = QStringLiteral("Enter number...")}, card);
    m_receipts->setObjectName(QStringLiteral("receiptsField"));
    // A validator still lets unfinished input such as an empty field stand, so saveReceipts()
    // checks the number again before storing it.
    m_receipts->setValidator(new QIntValidator(1, SettingsScreens::maxReceiptCopies, m_receipts));

    // The boxes are wired to clicked, which setChecked() does not emit, so refresh() can set them
    // without starting another write.
    for (const auto& [key, text] : yesNoSettings()) {
        auto* box = new QCheckBox(text, card);
        box->setObjectName(key);
        box->setFont(VKit::font(14, 500));
        box->setStyleSheet(generalCheckBoxStyle());
        // The click acts on the stored state; the box shows it when the service announces it.
        connect(box, &QCheckBox::clicked, this, [this, key = key] { toggle(key); });
        m_boxes.append({key, box});
        body->addWidget(box);
        // The number of receipts belongs to automatic printing, so its block goes straight under
        // that box, and refresh() hides it while the setting is off.
        if (key == kAutoPrint) {
            m_receiptsBlock = new QWidget(card);
            auto* block = new QVBoxLayout(m_receiptsBlock);
            // 28 is the 18 pixel indicator plus the 10 pixel spacing from the check box style,
            // which puts the row about level with the box's text.
            block->setContentsMargins(28, 0, 0, 4);
            block->setSpacing(6);
            block->addWidget(SettingsStyle::label(QStringLiteral("Number of Receipts"), 13, 500, m_receiptsBlock, 0.8));
            block->addWidget(saveRow(kReceipts, m_receipts));
            body->addWidget(m_receiptsBlock);
        }
    }
    body->addSpacing(6);
    body->addWidget(SettingsStyle::label(QStringLiteral("Document Number Prefix"), 13, 500, card, 0.8));
    body->addWidget(saveRow(kPrefix, m_prefix));

    body->addSpacing(8);
    body->addWidget(SettingsStyle::divider(card));
    body->addWidget(SettingsStyle::label(QStringLiteral("Receipt Lines"), 17, 700, card));
    auto* linesText = SettingsStyle::label(
        QStringLiteral("Customize receipt printouts to include additional details, such as banking details."), 14, 400,
        card, 0.6);
    linesText->setWordWrap(true);
    body->addWidget(linesText);
    m_lineButtons = new QWidget(card);
    auto* holder = new QVBoxLayout(m_lineButtons);
    holder->setContentsMargins(0, 0, 0, 0);
    // Both layouts live as long as the page, but the buttons sit in one of them at a time. They
    // start in the row, and refresh() moves them when the window is too narrow.
    m_lineButtonsRow = new QHBoxLayout;
    m_lineButtonsColumn = new QVBoxLayout;
    holder->addLayout(m_lineButtonsRow);
    holder->addLayout(m_lineButtonsColumn);
    auto* top = new VSecondaryButton([this] { openLines(QStringLiteral("Top")); }, QStringLiteral("Manage Top Lines"),
        {.icon = VIcon::chevronUp}, m_lineButtons);
    top->setObjectName(QStringLiteral("topLinesButton"));
    auto* bottom = new VSecondaryButton([this] { openLines(QStringLiteral("Bottom")); },
        QStringLiteral("Manage Bottom Lines"), {.icon = VIcon::chevronDown}, m_lineButtons);
    bottom->setObjectName(QStringLiteral("bottomLinesButton"));
    m_lineButtonsRow->addWidget(top);
    m_lineButtonsRow->addWidget(bottom);
    m_lineButtonsRow->addStretch();
    body->addWidget(m_lineButtons);

    body->addSpacing(8);
    body->addWidget(SettingsStyle::divider(card));
    if (paymentBlock()) {
        body->addWidget(paymentBlock()(card));
    } else {
        auto* payments = new QWidget(card);
        payments->setObjectName(QStringLiteral("paymentMethodsPlace"));
        auto* layout = new QVBoxLayout(payments);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(SettingsStyle::label(QStringLiteral("Payment Methods"), 17, 700, payments));
        auto* soon = SettingsStyle::label(
            QStringLiteral("The payment methods of this till are set up here once they are available."), 14, 400,
            payments, 0.6);
        soon->setWordWrap(true);
        layout->addWidget(soon);
        body->addWidget(payments);
    }

    body->addSpacing(8);
    body->addWidget(SettingsStyle::divider(card));
    body->addWidget(SettingsStyle::label(QStringLiteral("vuVEZ Settings"), 17, 700, card));
    auto* terminalText = SettingsStyle::label(
        QStringLiteral("Connect to and manage the settings for an Adumo PAX payment device."), 14, 400, card, 0.6);
    terminalText->setWordWrap(true);
    body->addWidget(terminalText);
    auto* manage = new VSecondaryButton(
        [this] { openCardTerminal(); }, QStringLiteral("Manage Settings"), {.icon = VIcon::settings}, card);
    manage->setObjectName(QStringLiteral("cardTerminalButton"));
    auto* manageRow = new QHBoxLayout;
    manageRow->addWidget(manage);
    manageRow->addStretch();
    body->addLayout(manageRow);
    body->addStretch();
    scroll->setWidget(card);
    // This has to follow setWidget(), which turns the widget's automatic background filling on.
    card->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The fields are filled here and not in refresh(), so a setting change arriving while the user
    // types does not overwrite the text.
    m_prefix->setText(storedText(kPrefix));
    m_receipts->setText(storedText(kReceipts));
    connect(m_prefix, &QLineEdit::textEdited, this, [this] {
        m_prefixEdited = true;
        refreshSaveRow(kPrefix);
    });
    connect(m_receipts, &QLineEdit::textEdited, this, [this] {
        m_receiptsEdited = true;
        refreshSaveRow(kReceipts);
    });
    connect(&service<GeneralSettingBloc>(), &Bloc::changed, this, &GeneralSettingsScreen::refresh);
    // The signal reports later changes only, so the first state has to be applied by hand.
    refresh();
}

GeneralSettingsScreen::~GeneralSettingsScreen() = default;

// Moves the field into a new row with a Save button and a spinner, and records both in the members
// for that key. Any key but kPrefix counts as the receipts one. It has to run for both keys before
// refresh(), which uses all four pointers.
QWidget* GeneralSettingsScreen::saveRow(const QString& key, VTextField* field)
{
    auto* row = new QWidget(field->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    field->setParent(row);
    field->setMaximumWidth(360);
    layout->addWidget(field, 1);
    auto* save = new VPrimaryButton(
        [this, key] {
            if (key == kPrefix)
                savePrefix();
            else
                saveReceipts();
        },
        VKit::accent(), Qt::white, QStringLiteral("Save"), {}, row);
    save->setObjectName(key + QStringLiteral("Save"));
    auto* spinner = new VSpinner(22, 3, row);
    layout->addWidget(save);
    layout->addWidget(spinner);
    layout->addStretch();
    if (key == kPrefix) {
        m_prefixSave = save;
        m_prefixSpinner = spinner;
    } else {
        m_receiptsSave = save;
        m_receiptsSpinner = spinner;
    }
    save->hide();
    spinner->hide();
    return row;
}

// Gives null for a key that has no box on the page.
QCheckBox* GeneralSettingsScreen::checkBox(const QString& key) const
{
    for (const auto& [k, box] : m_boxes) {
        if (k == key)
            return box;
    }
    return nullptr;
}

bool GeneralSettingsScreen::isPrefixSaveShown() const
{
    return !m_prefixSave->isHidden();
}

bool GeneralSettingsScreen::isReceiptsSaveShown() const
{
    return !m_receiptsSave->isHidden();
}

bool GeneralSettingsScreen::isReceiptsFieldShown() const
{
    return !m_receiptsBlock->isHidden();
}

bool GeneralSettingsScreen::areLineButtonsSideBySide() const
{
    // Side by side the row holds three items, the two buttons and the stretch; stacked it holds
    // none.
    return m_lineButtonsRow->count() > 1;
}

// Safe to repeat: it writes no settings and derives what it shows from the bloc, the edit flags
// and the window width.
void GeneralSettingsScreen::refresh()
{
    const GeneralSettingBloc& bloc = service<GeneralSettingBloc>();
    for (const auto& [key, box] : m_boxes)
        box->setChecked(bloc.isSettingEnabled(key));
    m_receiptsBlock->setVisible(bloc.isSettingEnabled(kAutoPrint));
    refreshSaveRow(kPrefix);
    refreshSaveRow(kReceipts);
    // The whole window's width decides, not this widget's. During construction it may not be final
    // yet, which is why resizeEvent() comes back here.
    const bool sideBySide = window()->width() >= SettingsScreens::buttonsSideBySideFrom;
    // Resizing calls this again and again, so the buttons are laid out anew only when the
    // arrangement really changes.
    if (sideBySide != areLineButtonsSideBySide()) {
        QList<QWidget*> buttons {m_lineButtons->findChild<QWidget*>(QStringLiteral("topLinesButton")),
            m_lineButtons->findChild<QWidget*>(QStringLiteral("bottomLinesButton"))};
        // takeAt() hands over the layout item, which must be deleted here. That does not delete
        // the button, as m_lineButtons owns it.
        while (m_lineButtonsRow->count())
            delete m_lineButtonsRow->takeAt(0);
        while (m_lineButtonsColumn->count())
            delete m_lineButtonsColumn->takeAt(0);
        for (QWidget* button : buttons) {
            if (sideBySide)
                m_lineButtonsRow->addWidget(button);
            else
                m_lineButtonsColumn->addWidget(button);
        }
        if (sideBySide)
            m_lineButtonsRow->addStretch();
    }
}

// Saving wins over edited: while a write runs only the spinner shows, with an unsaved edit only
// Save, and otherwise neither.
void GeneralSettingsScreen::refreshSaveRow(const QString& key)
{
    const bool prefix = key == kPrefix;
    const bool edited = prefix ? m_prefixEdited : m_receiptsEdited;
    const bool saving = prefix ? m_prefixSaving : m_receiptsSaving;
    (prefix ? m_prefixSave : m_receiptsSave)->setVisible(edited && !saving);
    (prefix ? m_prefixSpinner : m_receiptsSpinner)->setVisible(saving);
}

void GeneralSettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void GeneralSettingsScreen::toggle(const QString& key)
{
    // Qt has already flipped the box when the click arrives, so this puts the stored state back.
    // It comes before the busy check so that an ignored click is undone too.
    refresh();
    // One flag covers all boxes, so two toggles, each made of several writes at times, cannot
    // interleave.
    if (m_busy)
        return;
    runDetached(runToggle(key), QStringLiteral("Toggle setting"));
}

// The key is taken by value so that it lives in the coroutine's frame; the caller's text belongs
// to the check box's connection and may be gone after a wait.
QCoro::Task<void> GeneralSettingsScreen::runToggle(QString key)
{
    QPointer<GeneralSettingsScreen> self(this);
    m_busy = true;
    GeneralSettingBloc& bloc = service<GeneralSettingBloc>();
    // Read once before the first write, so the choice of branch and the new value rest on the same
    // starting state.
    const bool on = bloc.isSettingEnabled(key);
    if (key == kAutoPrint && on) {
        co_await bloc.upsertGeneralSetting(kAutoPrint, kOff);
        // The copies go with automatic printing; an empty number reads as one copy.
        if (bloc.findSetting(kReceipts))
            co_await bloc.upsertGeneralSetting(kReceipts, QString());
    } else if ((key == kFiveSeconds || key == kFiveMinutes) && !on) {
        // The two sign-out delays exclude each other. Turning on 5 seconds while 5 minutes is on
        // first writes "0" for the minutes and then "1" for the seconds. Turning either off takes
        // the plain flip below.
        const QString other = key == kFiveSeconds ? kFiveMinutes : kFiveSeconds;
        if (bloc.isSettingEnabled(other))
            co_await bloc.upsertGeneralSetting(other, kOff);
        co_await bloc.upsertGeneralSetting(key, kOn);
    } else {
        co_await bloc.upsertGeneralSetting(key, on ? kOff : kOn);
    }
    if (!self)
        co_return;
    m_busy = false;
    // The count may just have been cleared, so the field is read again. A number typed but not
    // saved is dropped with it, and its Save button goes.
    if (key == kAutoPrint) {
        m_receipts->setText(storedText(kReceipts));
        m_receiptsEdited = false;
    }
    refresh();
}

void GeneralSettingsScreen::savePrefix()
{
    // No check is made on the prefix; an empty one is passed on as well.
    runDetached(runSaveText(kPrefix), QStringLiteral("Save prefix"));
}

void GeneralSettingsScreen::saveReceipts()
{
    if (!parseReceiptCopies(m_receipts->text())) {
        VToastError::showToast(this, QStringLiteral("Enter a whole number of receipts from 1 to 10."),
            QStringLiteral("Validation Error"), {.type = VToastType::error});
        return;
    }
    runDetached(runSaveText(kReceipts), QStringLiteral("Save number of receipts"));
}

// Stores one of the two text fields and judges success by reading the setting back, since the
// write's own result is not used here.
QCoro::Task<void> GeneralSettingsScreen::runSaveText(QString key)
{
    QPointer<GeneralSettingsScreen> self(this);
    const bool prefix = key == kPrefix;
    (prefix ? m_prefixSaving : m_receiptsSaving) = true;
    // Swaps Save for the spinner before the wait, so the button cannot start a second write of the
    // same field.
    refreshSaveRow(key);
    // Taken once, so the comparison after the wait is against what was sent even if the user has
    // typed on. Only the receipt count is trimmed; spaces in a prefix are kept.
    const QString text = prefix ? m_prefix->text() : m_receipts->text().trimmed();
    co_await service<GeneralSettingBloc>().upsertGeneralSetting(key, text);
    if (!self)
        co_return;
    const auto stored = service<GeneralSettingBloc>().findSetting(key);
    (prefix ? m_prefixSaving : m_receiptsSaving) = false;
    // If "A-" was sent and the record still reads "B-", or there is no record, the save counts as
    // failed.
    if (!stored || stored->value.value_or(QString()) != text) {
        // The local write failed: the text stays, and so does Save.
        VToastError::showToast(this, QStringLiteral("The setting could not be stored. Try again."),
            QStringLiteral("Not Saved"), {.type = VToastType::error});
        refreshSaveRow(key);
        co_return;
    }
    (prefix ? m_prefixEdited : m_receiptsEdited) = false;
    refreshSaveRow(key);
}

// The kind is "Top" or "Bottom", as passed by the two buttons in the constructor.
void GeneralSettingsScreen::openLines(const QString& kind)
{
    ManageLinesScreen::open(this, kind);
}

void GeneralSettingsScreen::openCardTerminal()
{
    // Without a registered opener the press still gets an answer, in the form of the message
    // below.
    if (cardTerminalDialog()) {
        cardTerminalDialog()(this);
        return;
    }
    VToastError::showToast(this, QStringLiteral("The card terminal settings are not available on this till yet."),
        QStringLiteral("vuVEZ Settings"));
}
