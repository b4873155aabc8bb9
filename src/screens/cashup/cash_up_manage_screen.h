#pragma once

#include "components/v_list_screen.h"

#include <functional>
#include <memory>

class CashUp;
class Record;

// The completed cash-ups, newest first and 50 a page, with the search, a date range and a user;
// a row opens its detail, "New Cash Up" the start of one.
class CashUpManageScreen : public VListScreen
{
    Q_OBJECT

public:
    CashUpManageScreen(std::function<void()> onToggleSidebar, std::function<void()> onNewCashUp,
        std::function<void(std::shared_ptr<CashUp>)> onCashUpSelected, QWidget* parent = nullptr);

    // The filter on its own: every completed cash-up that passes the search, the range and the user
    // (none chosen: all), newest first.
    static std::vector<std::shared_ptr<CashUp>> filtered(
        const QString& search, const QDateTime& start, const QDateTime& end, const QString& userGuid);
    void setUser(const QString& guid);

private:
    static VListSpec spec(CashUpManageScreen* self, std::function<void()> onNewCashUp,
        std::function<void(std::shared_ptr<CashUp>)> onCashUpSelected);

    QString m_user;
};
