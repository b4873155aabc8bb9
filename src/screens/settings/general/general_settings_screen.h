#pragma once

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class SettingsHeader;
class VTextField;

// The till's yes/no settings, the document number prefix and the number of receipt copies, the
// receipt header and footer lines, and the places of the payment-method and card-terminal blocks.
class GeneralSettingsScreen : public QWidget
{
    Q_OBJECT

public:
    // The payment-method settings block, built into the screen.
    using BlockFactory = std::function<QWidget*(QWidget* parent)>;
    // Opens the card-terminal settings form over the screen.
    using DialogOpener = std::function<void(QWidget* over)>;
    static void setPaymentMethodsBlock(BlockFactory factory);
    static void setCardTerminalDialog(DialogOpener opener);

    explicit GeneralSettingsScreen(std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~GeneralSettingsScreen() override;

    // The yes/no keys in display order with their checkbox texts.
    static const QList<QPair<QString, QString>>& yesNoSettings();

    QCheckBox* checkBox(const QString& key) const;
    VTextField* prefixField() const { return m_prefix; }
    VTextField* receiptsField() const { return m_receipts; }
    bool isPrefixSaveShown() const;
    bool isReceiptsSaveShown() const;
    bool isReceiptsFieldShown() const;
    bool areLineButtonsSideBySide() const;

    void toggle(const QString& key);
    void savePrefix();
    void saveReceipts();
    void openLines(const QString& kind);
    void openCardTerminal();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runToggle(QString key);
    QCoro::Task<void> runSaveText(QString key);
    void refresh();
    void refreshSaveRow(const QString& key);
    QWidget* saveRow(const QString& key, VTextField* field);

    SettingsHeader* m_header;
    QList<QPair<QString, QCheckBox*>> m_boxes;
    QWidget* m_receiptsBlock;
    VTextField* m_prefix;
    VTextField* m_receipts;
    QWidget* m_prefixSave;
    QWidget* m_prefixSpinner;
    QWidget* m_receiptsSave;
    QWidget* m_receiptsSpinner;
    bool m_prefixEdited = false;
    bool m_prefixSaving = false;
    bool m_receiptsEdited = false;
    bool m_receiptsSaving = false;
    bool m_busy = false;
    QWidget* m_lineButtons;
    QHBoxLayout* m_lineButtonsRow;
    QVBoxLayout* m_lineButtonsColumn;
};
