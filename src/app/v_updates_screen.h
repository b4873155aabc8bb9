#pragma once

#include "backend/desktop_updates/update_check.h"

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class VPrimaryButton;

// The desktop update page: asks the release server for a newer version, downloads its installer
// with progress on the user's word, and starts it after a second confirmation where this system
// can verify the installer's signature.
class VUpdatesScreen : public QWidget
{
    Q_OBJECT

public:
    enum class State { checking, upToDate, available, downloading };
    // Asks the user (the kit's question by default); true to go on.
    using Confirm = std::function<QCoro::Task<bool>(QWidget* screen, QString title, QStringList lines)>;

    explicit VUpdatesScreen(QWidget* parent = nullptr);
    // The kit's question with "Yes" and "Later" ("Discard" and "Cancel" for a discard); anything
    // but "Confirm Update" cannot be undone and is drawn red.
    static QCoro::Task<bool> askInKit(QWidget* screen, QString title, QStringList lines);

    State state() const { return m_state; }
    double progress() const { return m_progress; }
    QString downloadedFile() const { return m_downloadedFile; }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    void checkForUpdate();
    void updateApp();

signals:
    void stateChanged();

private:
    static QCoro::Task<void> runCheck(QPointer<VUpdatesScreen> screen);
    static QCoro::Task<void> runUpdate(QPointer<VUpdatesScreen> screen);
    void setState(State state);
    void setNote(const QString& text);
    void refresh();

    State m_state = State::checking;
    std::optional<UpdateMetadata> m_metadata;
    double m_progress = 0;
    bool m_asking = false;
    bool m_checkFailed = false; // the last check got no answer
    QString m_downloadedFile;
    Confirm m_confirm;
    QLabel* m_heading;
    QLabel* m_body;
    QLabel* m_version;
    QLabel* m_note;
    QLabel* m_progressText;
    QProgressBar* m_progressBar;
    VPrimaryButton* m_button;
};
