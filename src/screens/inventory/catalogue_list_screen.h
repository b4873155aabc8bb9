#pragma once

#include "components/v_icons.h"
#include "components/v_list_screen.h"
#include "components/v_table.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class Record;

// What one of the back office's catalogue lists is: its texts, its records, its table and its
// refresh. The list frame does the rest the same way for every kind.
struct CatalogueListKind
{
    QString title; // "Categories"
    QString loadingText; // "Loading New Categories..."
    QString searchHint; // empty: no search field
    QString emptyTitle; // "No Categories Yet"
    QString emptyText;
    VIcon emptyIcon = VIcon::archive;
    QString createLabel; // "Create Category"
    // The permission that offers the create button; empty: always offered.
    QString createPermission;
    // The records listed now, in their order; `query` is the search text (the null text: all).
    std::function<std::vector<std::shared_ptr<Record>>(const QString& query)> records;
    std::function<QList<VTable::Column>(int width)> columns;
    std::function<QWidget*(const std::shared_ptr<Record>& record, int column, int width, QWidget* parent)> cell;
    // Whether a tap on a row opens it.
    std::function<bool()> mayOpen;
    // The refresh after the health check and the wait: the download of the kind.
    VListRefresh::Step download;
    // Runs before the health check (the clean-up of nameless records).
    VListRefresh::Step cleanUp;
    // Whether the list is read again a second after the download.
    bool refillsAfterDownload = false;
};

// A paged, searchable catalogue list on the list frame: the header with the title, the count (or
// the loading line) and the create action, a search field, a table of 50 rows a page with its
// pager, or an empty card. It fills itself from the store at once and refreshes from the backend
// once it is first on screen.
class CatalogueListScreen : public VListScreen
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<Record>)>;

    CatalogueListScreen(CatalogueListKind kind, OnOpen onOpen, std::function<void()> onCreate,
        std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~CatalogueListScreen() override;

    bool isCreateOffered() const { return m_createOffered; }
    void create();

private:
    QList<VHeaderAction> createAction(bool compact);

    QString m_createLabel;
    QString m_createPermission;
    std::function<void()> m_onCreate;
    bool m_createOffered = false;
};
