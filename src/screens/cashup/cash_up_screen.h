#pragma once

struct VHubSidebar;
#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class CashUp;
class QHBoxLayout;
class QVBoxLayout;

// The Cash Up tab and "/cashup": a side bar of "New Cash Up" (the steps type, count and review of
// the cash-up in progress) and "Manage Cash Ups" (the list and the detail of one), and the content.
class CashUpScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CashUpScreen(QWidget* parent = nullptr);
    ~CashUpScreen() override;

    int selectedTab() const { return m_tab; }
    int step() const { return m_step; }
    std::shared_ptr<CashUp> selectedCashUp() const { return m_selected; }
    bool isSidebarOpen() const { return m_sidebarOpen; }
    QWidget* content() const { return m_content; }
    QStringList sidebarTitles() const { return m_titles; }

    void selectTab(int tab);
    void setStep(int step);
    void selectCashUp(std::shared_ptr<CashUp> cashUp);
    void toggleSidebar();
    void closeSidebar();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> checkForInProgressCashUp();
    void rebuild();
    void rebuildSidebar();
    void placeSidebar();
    VHubSidebar sidebar();
    QWidget* buildContentArea();
    QWidget* buildSidebar(QWidget* parent, bool withBack);
    void later(std::function<void(CashUpScreen&)> change);

    int m_tab = 0;
    int m_step = 0;
    std::shared_ptr<CashUp> m_selected;
    bool m_sidebarOpen = false;
    QHBoxLayout* m_row;
    QWidget* m_docked;
    QWidget* m_contentHolder;
    QVBoxLayout* m_contentLayout;
    QWidget* m_content = nullptr;
    QWidget* m_scrim;
    QWidget* m_overlay;
    QStringList m_titles;
    int m_widthClass = -1;
};
