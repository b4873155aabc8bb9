#pragma once

#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/searchable_dropdown/searchable_dropdown_policy.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "components/searchable_dropdown/searchable_dropdown_card.h"
class QHBoxLayout;
class QLabel;
class VButtonBase;

// How the owner frames the closed field.
struct SearchableDropdownDecoration
{
    std::optional<QColor> fill; // none: the theme's input fill
    QColor border = Qt::transparent;
    qreal borderWidth = 0;
    int radius = 11;
};

struct SearchableDropdownSettings
{
    bool showAddNew = false;
    std::function<void(const QString&)> onAddNew;
    bool isEnabled = true;
    SearchableDropdownFutureRequest futureRequest;
    // Taken only by the members that accept one; its owner disposes it.
    SearchableDropdownController* controller = nullptr;
    std::function<void(const std::optional<QString>&)> onChanged;
    QString hint;
    // Used instead of the hint text when given (the category chip shows a colour dot and a name).
    std::function<QWidget*(QWidget* parent)> hintWidget;
    SearchableDropdownDecoration decoration;
    bool isActive = false; // the chip member only
};

// The list picker of most screens, and through its policy row every other member of the family.
class SearchableDropdown : public QWidget
{
    Q_OBJECT

public:
    explicit SearchableDropdown(const SearchableDropdownSettings& settings, QWidget* parent = nullptr);
    SearchableDropdown(
        SearchableDropdownVariant variant, const SearchableDropdownSettings& settings, QWidget* parent = nullptr);
    ~SearchableDropdown() override;

    const SearchableDropdownPolicy& policy() const { return m_policy; }
    SearchableDropdownController* dropdownController() const { return m_controller; }
    // The part that carries the field's place on screen: the field, the chip or the button.
    QWidget* face() const { return m_face; }
    SearchableDropdownCard* openCard() const { return m_card; }
    // What the closed field reads: the choice, or the hint.
    QString shownText() const;
    void setEnabledFlag(bool enabled);
    void setDecoration(const SearchableDropdownDecoration& decoration);

    void showDropdownDialog();
    void closeCard();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildFace();
    void refreshText();
    void clearSelection();
    void onSearch(const QString& text);
    void runSearch(const QString& text);
    void pick(const SearchableDropdownMenuItem& item);
    void addNew();

    const SearchableDropdownPolicy& m_policy;
    SearchableDropdownSettings m_settings;
    SearchableDropdownController* m_controller;
    QWidget* m_face = nullptr;
    QWidget* m_textPart = nullptr;
    QHBoxLayout* m_textLayout = nullptr;
    QWidget* m_shownText = nullptr;
    QLabel* m_arrow = nullptr;
    VButtonBase* m_clear = nullptr;
    QPointer<SearchableDropdownCard> m_card;
};
