#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <qcoro/qcorotask.h>

class FlowPage;

// The site picker over the store-switching screen: modal, not closed by a click outside, sliding
// in from the bottom.
class SiteSelectionModal : public QDialog
{
    Q_OBJECT

public:
    explicit SiteSelectionModal(QWidget* over);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_page;
};

// The screen of "/switch": sends what is unsent, empties the site's trading data and catalogue
// (keeping what is still unsent), signs the site out and opens the site picker.
class SwitchStoreScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SwitchStoreScreen(QWidget* parent = nullptr);

    void setUploadBound(std::chrono::milliseconds bound) { m_uploadBound = bound; }
    SiteSelectionModal* siteSelectionModal() const { return m_modal; }

Q_SIGNALS:
    void siteSelectionShown();

private:
    QCoro::Task<void> clearSiteData();
    void showSiteSelectionModal();

    FlowPage* m_page;
    QPointer<SiteSelectionModal> m_modal;
    std::chrono::milliseconds m_uploadBound;
};
