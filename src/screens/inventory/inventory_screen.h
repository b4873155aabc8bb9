#pragma once

#include "blocs/open_editors.h"
#include "components/v_hub_screen.h"

#include <array>
#include <functional>
#include <memory>

class Attribute;
class Brand;
class Product;
class Promotion;
class Record;
class StockTake;
class VCategory;

// The page of the main screen's Inventory tab: a sidebar of sections (Products, Categories, Brands,
// Attributes, Promotions, Stock Take) and the selected section's list or editor beside it. The
// hub swaps list and editor through the callbacks it hands them; each tab keeps its mode and
// record while another is shown.
class InventoryScreen : public VHubScreen
{
    Q_OBJECT

public:
    enum Tab { products = 0, categories = 1, brands = 2, promotions = 3, stockTake = 4, attributes = 5 };
    static constexpr int tabCount = 6;

    // The Products tab's pages, from the product screens: the list (open callback, menu callback)
    // and the editor (product, menu callback, close callback). Until they are given, the tab shows
    // a placeholder.
    using ProductsListFactory
        = std::function<QWidget*(std::function<void(std::shared_ptr<Product>)> onOpen, std::function<void()> onMenu)>;
    using ProductsEditorFactory = std::function<QWidget*(
        std::shared_ptr<Product> product, std::function<void()> onMenu, std::function<void()> onClose)>;
    static void setProductsPages(ProductsListFactory list, ProductsEditorFactory editor);

    explicit InventoryScreen(QWidget* parent = nullptr);
    ~InventoryScreen() override;

    int selectedTab() const { return selectedSection(); }
    int tabMode(int tab) const { return m_modes[std::size_t(tab)]; }

    void selectTab(int tab) { selectSection(tab); }
    // The callbacks the lists and editors are given.
    void openRecord(int tab, std::shared_ptr<Record> record);
    void closeEditor(int tab);
    // The Stock Take section's callbacks: a take chosen in the list (a paused one resumes counting,
    // any other opens its detail), a completed take's detail, and back to the list.
    void openStockTake(std::shared_ptr<StockTake> take);
    void showStockTakeDetail(std::shared_ptr<StockTake> take);
    void closeStockTake();
    std::shared_ptr<StockTake> detailStockTake() const { return m_detailTake; }

protected:
    void beforePage() override;

private:
    std::vector<VHubSection> sections();
    QWidget* stockTakePage();
    bool stockTakeInProgress() const;

    std::array<int, tabCount> m_modes {};
    std::array<std::shared_ptr<Record>, tabCount> m_records {};
    // A record open in a section's editor stays held while another section is shown (its editor
    // widget is rebuilt on the way back): the upload pass does not send it half-typed.
    std::array<std::unique_ptr<OpenEditors::Hold>, tabCount> m_holds {};
    std::shared_ptr<StockTake> m_detailTake;
};
