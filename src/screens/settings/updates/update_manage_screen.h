#pragma once

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;
class VUpdatesScreen;
struct UnsentRecord;

// The software updates section: the shell's update page under the section header. Before the
// installer is started the upload pass runs; while records are not uploaded the install waits for
// them, unless a manager installs anyway, the records kept on the till and sent after the update.
class UpdateManageScreen : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateManageScreen(std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~UpdateManageScreen() override;

    // The kit's question by default; true to go on.
    using Confirm = std::function<QCoro::Task<bool>(QWidget* screen, QString title, QStringList lines)>;
    // Replaces the questions the page asks (tests).
    void setConfirm(Confirm confirm);
    VUpdatesScreen* page() const { return m_page; }
    // Records of this till the backend does not have yet: what an install would lose.
    static int unsentCount();
    // The page's questions go through here: while anything is not uploaded, "Confirm Install"
    // runs the upload pass again and is refused, or for a holder of "Manager Actions" becomes
    // "Install Anyway?".
    QCoro::Task<bool> confirm(QString title, QStringList lines);

    // The list of unsent records, read again.
    void refreshUnsent();

private:
    QCoro::Task<void> runUploadPass();
    void askDiscard(const UnsentRecord& record);

    VUpdatesScreen* m_page;
    Confirm m_confirm;
    bool m_uploading = false;
    QWidget* m_unsentPanel = nullptr;
    QVBoxLayout* m_unsentRows = nullptr;
};
