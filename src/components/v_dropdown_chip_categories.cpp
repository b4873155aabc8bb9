/*
 * Wraps a ChipDropdown in a plain widget and feeds it categories from the caller's loader. The
 * constructor turns the selected category into the chip's face, and a coroutine turns each loaded
 * category into an entry holding its name, its guid and a builder for its coloured row. A choice
 * travels back through the settings callback as a guid. The selected category is fixed at
 * construction, so a choice made here does not change the chip's label text by itself.
 */
#include "components/v_dropdown_chip_categories.h"

#include "components/searchable_dropdown/chip_dropdown.h"
#include "components/v_display_helpers.h"
#include "components/v_palette.h"
#include "flows/till/product_browser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Serves both the chip's face (10 px square) and the list entries (15 px). The row belongs to
// parent and both labels to the row, so nothing here needs deleting.
QWidget* colourAndName(const QColor& colour, const QString& name, int square, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* swatch = new QLabel(row);
    swatch->setFixedSize(square, square);
    swatch->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(colour.name()));
    layout->addWidget(swatch);
    auto* text = new QLabel(name, row);
    text->setFont(VKit::font(14, 500));
    layout->addWidget(text, 1);
    return row;
}

} // namespace

VDropdownChipCategories::VDropdownChipCategories(std::shared_ptr<VCategory> selected, VCategoryLoader futureRequest,
    std::function<void(const QString& guid)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_selected(std::move(selected))
{
    setObjectName(QStringLiteral("categoryChipDropdown"));
    SearchableDropdownSettings settings;
    settings.hint = QStringLiteral("Categories");
    // The parameter has been moved from by now; only m_selected may be read in this body.
    settings.isActive = m_selected != nullptr;
    if (m_selected) {
        const QColor colour = categoryColorFromCategory(*m_selected);
        const QString name = categoryChipName(*m_selected, QStringLiteral("Categories"));
        // Colour and name are copied in, so the builder needs neither the category nor this widget
        // when it runs.
        settings.hintWidget = [colour, name](QWidget* parent) { return colourAndName(colour, name, 10, parent); };
    }
    settings.futureRequest = [futureRequest]() -> QCoro::Task<SearchableDropdownItems> {
        std::vector<std::shared_ptr<VCategory>> categories;
        // Kept out of a conditional expression: the compiler mishandles co_await there.
        if (futureRequest)
            categories = co_await futureRequest();
        sortCategoriesByName(categories);
        SearchableDropdownItems items;
        for (const auto& category : categories) {
            const QColor colour = categoryColorFromCategory(*category);
            const QString name = categoryChipName(*category, QStringLiteral("Categories"));
            items.append({name, category->guid.value_or(QString()),
                [colour, name](QWidget* parent) { return colourAndName(colour, name, 15, parent); }});
        }
        co_return items;
    };
    // An absent value is dropped, so the caller hears of choices and not of a cleared field.
    settings.onChanged = [onChanged = std::move(onChanged)](const std::optional<QString>& guid) {
        if (guid && onChanged)
            onChanged(*guid);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dropdown = new ChipDropdown(settings, this);
    layout->addWidget(m_dropdown);
}

QString VDropdownChipCategories::labelText() const
{
    return m_selected ? categoryChipName(*m_selected, QStringLiteral("Categories")) : QStringLiteral("Categories");
}
