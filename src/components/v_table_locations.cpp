/*
 * Fills a two-column table with sites: a badge and name, then a status pill. The whole table is
 * set up in the call to the VTable constructor, through one function that builds cells and one
 * that handles taps. Both hold their own copy of the list, so row numbers keep matching whatever
 * the caller does with its list afterwards.
 */
#include "components/v_table_locations.h"

#include "components/v_avatar.h"
#include "components/v_palette.h"
#include "components/v_status_pill.h"
#include "components/v_table_users.h"

#include <QHBoxLayout>
#include <QLabel>

VTableLocations::VTableLocations(
    const QList<VSiteItem>& sites, std::function<void(const VSiteItem&)> onSelect, QWidget* parent)
    : VTable(
        {{tr("Location"), 3}, {tr("Status"), 1}}, int(sites.size()),
        [sites](int row, int column, QWidget* cellParent) -> QWidget* {
            const VSiteItem& site = sites.at(row);
            if (column == 1) {
                // Just the value 1 counts as active; 0, another number or no value reads
                // "Inactive".
                return site.live.value_or(0) == 1 ? new VStatusPill(tr("Active"), VStatusPill::green(), cellParent)
                                                  : new VStatusPill(tr("Inactive"), VStatusPill::orange(), cellParent);
            }
            auto* cell = new QWidget(cellParent);
            auto* layout = new QHBoxLayout(cell);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            auto* badge = new VAvatar(VAvatar::siteBadgeText(site.name), VTableUsers::blueGrey(), QSize(80, 40),
                VAvatar::Shape::roundedBox, cell);
            // Set after the badge already has its text from the site's name.
            badge->loadPicture(site.imagePath, VAvatar::Fit::contain);
            layout->addWidget(badge);
            auto* name = new QLabel(site.name.value_or(QString()), cell);
            name->setObjectName(QStringLiteral("name"));
            name->setTextFormat(Qt::PlainText);
            name->setFont(VKit::font(14, 500));
            name->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().onSurface.name()));
            layout->addWidget(name, 1);
            return cell;
        },
        [sites, onSelect](int row) {
            // Passes a reference into the captured list, so a receiver that keeps the site should
            // copy it.
            if (onSelect)
                onSelect(sites.at(row));
        },
        parent)
{ }
