#pragma once

#include "components/v_palette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <functional>

class QLabel;
class QVBoxLayout;
class QScrollArea;
class VSwitch;

// The pieces the catalogue editors and lists build their pages from.
namespace CatalogueForm {

// A rounded card in the theme's container colours.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        // A card far taller than what is painted (a long document's form) is shaped only around
        // the painted rows: its edges beyond them, corners and all, fall outside the paint. The
        // margin keeps the shape taller than its two corners, which would otherwise shrink.
        constexpr int radius = 14;
        constexpr int margin = 2 * radius + 2;
        QRect shaped = rect();
        const QRect exposed = event->rect();
        shaped.setTop(std::max(shaped.top(), exposed.top() - margin));
        shaped.setBottom(std::min(shaped.bottom(), exposed.bottom() + margin));
        if (shaped.height() > 0)
            VKit::paintCard(painter, shaped, radius, roles.primaryContainer, roles.tertiary);
    }
};

// A card with its heading; its layout is the QVBoxLayout to add to.
Card* section(const QString& title, QWidget* parent = nullptr);
// A label over the given field.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent = nullptr);
// A scroll area for an editor's body, transparent, with the kit's slim bars.
QScrollArea* scrollBody(QWidget* body, QWidget* parent);

// "Active" or "Inactive" beside a switch.
class StatusRow : public QWidget
{
public:
    StatusRow(bool active, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    VSwitch* toggle() const { return m_switch; }
    QString text() const;
    void setActive(bool active);

private:
    QLabel* m_label;
    VSwitch* m_switch;
};

// The status pill of a list row: "Active" green, else "Inactive" orange, 75 wide.
QWidget* statusPill(bool active, QWidget* parent);
// A bold name cell; `elide` cuts a long name with an ellipsis.
QWidget* nameCell(const QString& name, bool elide, QWidget* parent, int lines = 1);
// A plain text cell.
QWidget* textCell(const QString& text, QWidget* parent, qreal opacity = 0.85, int lines = 1);

// The list order of the back office: by name in code-unit order, capitals first, a missing name
// as empty text.
bool nameLess(const std::optional<QString>& a, const std::optional<QString>& b);
// The search rule: the name in lower case contains the query in lower case; no name never matches.
bool nameMatches(const std::optional<QString>& name, const QString& query);

} // namespace CatalogueForm
