#pragma once

#include "screens/inventory/catalogue_list_screen.h"

#include <functional>
#include <memory>

class Promotion;

// The promotions of the store ordered by name, 50 a page, refreshed from the backend when the
// list opens. "Create Promotion" (with "Allow Add Promotions") makes the promotion first and opens
// the editor on it; a tap opens one with "Allow Edit or Delete Promotions".
class PromotionsManageScreen : public CatalogueListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<Promotion>)>;
    PromotionsManageScreen(OnOpen onOpen, std::function<void()> onSideMenu, QWidget* parent = nullptr);

    // A start or end date as the list shows it: "2025-03-01 at 00:00:00".
    static QString listDate(const QDateTime& at);
    static QString discountText(const Promotion& promotion);

private:
    QCoro::Task<void> createPromotion(OnOpen onOpen);
};
