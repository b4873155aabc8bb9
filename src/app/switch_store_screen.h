#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <qcoro/qcorotask.h>

class FlowPage;
class SiteSelectionScreen;
class SlideUpModal;

// The screen of "/switch": sends what is unsent, empties the site's trading data and catalogue
// (keeping what is still unsent), signs the site out and opens the site picker over itself. The
// picker's completion replaces this screen with its route.
class SwitchStoreScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SwitchStoreScreen(QWidget* parent = nullptr);
    ~SwitchStoreScreen() override;

    void setUploadBound(std::chrono::milliseconds bound) { m_uploadBound = bound; }
    // The picker while it is open.
    SiteSelectionScreen* siteSelection() const;

Q_SIGNALS:
    void siteSelectionShown();

private:
    QCoro::Task<void> clearSiteData();
    void showSiteSelectionModal();

    FlowPage* m_page;
    QPointer<SlideUpModal> m_modal;
    std::chrono::milliseconds m_uploadBound;
};
