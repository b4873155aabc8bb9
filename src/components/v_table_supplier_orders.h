#pragma once

#include "components/v_table.h"

#include <functional>
#include <memory>
#include <vector>

class SupplierOrder;

// The table of supplier documents (stock orders, stock received, returns): the document number,
// date, supplier, reference and status, the narrower columns folding into the first cell as the
// window narrows. Transfers show their two sites in the supplier's place. A tap hands over the
// document; no row is ever shown as selected.
class VTableSupplierOrders : public VTable
{
    Q_OBJECT

public:
    // Who the document is with: its supplier, or the sites a transfer goes between.
    enum class Parties { supplier, sites };

    VTableSupplierOrders(std::vector<std::shared_ptr<SupplierOrder>> documents,
        std::function<void(std::shared_ptr<SupplierOrder>)> onTap, int windowWidth, QWidget* parent = nullptr,
        Parties parties = Parties::supplier);

    // Window widths at which the columns come and go.
    static constexpr int dateFrom = 1000;
    static constexpr int supplierFrom = 700;
    static constexpr int sitesFrom = 800;
    static constexpr int statusFrom = 580;

    static QList<Column> columnsFor(int windowWidth, Parties parties = Parties::supplier);
    static constexpr int headingHeight = 50;
    // A document's row at this window width: exactly this high (0: as high as its cells ask).
    static int rowHeightFor(int windowWidth);
    // A transfer's row at this window width: at most this high (0: no limit).
    static int transferRowCapFor(int windowWidth);
    // "2025-03-01 at 14:05:09"; empty without a date.
    static QString dateText(const QDateTime& at);
    // The supplier's name; empty without one.
    static QString supplierName(const SupplierOrder& document);
    // The site's name; empty without a guid or a site.
    static QString siteName(const std::optional<QString>& guid);
    // "Draft", "Pending" or "Completed" and its colour.
    static QString statusText(const SupplierOrder& document);
    static QWidget* statusPill(const SupplierOrder& document, QWidget* parent);
};
