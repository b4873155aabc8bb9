#pragma once

#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/searchable_dropdown/searchable_dropdown_policy.h"

#include <QElapsedTimer>
#include <QFrame>

class CustomSearchBar;
class QLabel;
class QListView;
class QStackedLayout;
class SearchableDropdownListModel;
class VButtonBase;
class VSpinner;

// The floating card of an open dropdown, on a transparent barrier over the whole window: a tap outside
// the card closes it.
class SearchableDropdownCard : public QWidget
{
    Q_OBJECT

public:
    enum class Page { loading, list, addEntry, message };

    struct Callbacks
    {
        std::function<void(const QString&)> onSearch;
        std::function<void(const SearchableDropdownMenuItem&)> onPick;
        std::function<void()> onAddNew;
    };

    // Places the card for the field's rectangle in window coordinates (null when the field is not shown).
    SearchableDropdownCard(QWidget* window, std::optional<QRect> fieldRect, const SearchableDropdownPolicy& policy,
        SearchableDropdownController* controller, bool showAddNew, Callbacks callbacks);

    bool opensUpwards() const { return m_reversed; }
    // The box the card may fill, in window coordinates; the card itself is as tall as its content.
    QRect box() const { return m_box; }
    QRect cardGeometry() const;
    Page page() const { return m_page; }
    CustomSearchBar* searchBar() const { return m_searchBar; }
    QListView* listView() const { return m_list; }
    QStringList shownLabels() const;
    QString addEntryText() const;
    QString messageText() const;
    // Taps the row showing the entry at this position of the filtered list.
    void tapEntry(int index);
    void tapAddEntry();
    void refresh();

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void createVisibleRowWidgets();
    void scrolled();

    const SearchableDropdownPolicy& m_policy;
    SearchableDropdownController* m_controller;
    bool m_showAddNew;
    Callbacks m_callbacks;
    std::optional<QRect> m_fieldRect;
    QRect m_box;
    bool m_reversed = false;
    Page m_page = Page::loading;
    QFrame* m_card;
    CustomSearchBar* m_searchBar;
    QStackedLayout* m_pages;
    QListView* m_list;
    SearchableDropdownListModel* m_model;
    VSpinner* m_statusSpinner;
    VButtonBase* m_addEntry;
    QLabel* m_message;
    QElapsedTimer m_throttle;
};
