#pragma once

#include <QWidget>
#include <chrono>
#include <qcoro/qcorotask.h>

class FlowPage;

// The screen of "/sign-out": sends what is unsent, empties the site's trading data (keeping what
// is still unsent), signs the user and the site out and returns to sign-in after a second.
class SignOutScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SignOutScreen(QWidget* parent = nullptr);

    FlowPage* page() const { return m_page; }
    // How long the upload pass may take before the sign-out goes on without it.
    void setUploadBound(std::chrono::milliseconds bound) { m_uploadBound = bound; }

    static constexpr std::chrono::milliseconds kReturnDelay {1000};

Q_SIGNALS:
    void signedOut();

private:
    QCoro::Task<void> signOutUser();

    FlowPage* m_page;
    std::chrono::milliseconds m_uploadBound;
};
