#pragma once

#include "components/v_hub_screen.h"

#include <memory>
#include <qcoro/qcorotask.h>

class CashUp;

// The Cash Up tab and "/cashup": a side bar of "New Cash Up" (the steps type, count and review of
// the cash-up in progress) and "Manage Cash Ups" (the list and the detail of one), and the content.
class CashUpScreen : public VHubScreen
{
    Q_OBJECT

public:
    explicit CashUpScreen(QWidget* parent = nullptr);
    ~CashUpScreen() override;

    enum Tab { newCashUp = 0, manage = 1 };

    int selectedTab() const { return selectedSection(); }
    int step() const { return m_step; }
    std::shared_ptr<CashUp> selectedCashUp() const { return m_selected; }

    void selectTab(int tab) { selectSection(tab); }
    void setStep(int step);
    void selectCashUp(std::shared_ptr<CashUp> cashUp);

private:
    QCoro::Task<void> checkForInProgressCashUp();
    QWidget* stepPage();
    QWidget* managePage();
    void later(std::function<void(CashUpScreen&)> change);

    int m_step = 0;
    std::shared_ptr<CashUp> m_selected;
};
