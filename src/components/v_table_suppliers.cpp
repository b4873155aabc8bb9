#include "components/v_table_suppliers.h"

#include "components/v_avatar.h"
#include "components/v_palette.h"
#include "components/v_status_pill.h"
#include "models/community.h"
#include "resources/helper_methods_permissions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kEditPermission = QStringLiteral("Allow Edit or Delete Suppliers");
constexpr int kAvatarSize = 40;

QLabel* text(const QString& value, int size, int weight, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(value, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(VKit::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VPalette::roles().onSurface.name()));
    return label;
}

QWidget* statusPill(const Community& supplier, QWidget* parent)
{
    const bool active = VTableSuppliers::isActive(supplier);
    auto* pill = new VStatusPill(active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
        active ? VStatusPill::green() : VStatusPill::orange(), parent);
    pill->setObjectName(QStringLiteral("status"));
    return pill;
}

// The name in bold, at most two lines, cut with an ellipsis.
QLabel* nameLabel(const Community& supplier, QWidget* parent)
{
    auto* name = text(QString(), 14, 600, parent, QStringLiteral("name"));
    name->setWordWrap(true);
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2 + 2);
    const QString full = supplier.name.value_or(QString());
    name->setText(full);
    name->setToolTip(full);
    return name;
}

QWidget* supplierCell(const Community& supplier, bool narrow, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* avatar = new VAvatar(VTableSuppliers::initials(supplier), QColor(0x21, 0x96, 0xF3),
        QSize(kAvatarSize, kAvatarSize), VAvatar::Shape::circle, cell);
    avatar->setObjectName(QStringLiteral("avatar"));
    if (supplier.imagePath && !supplier.imagePath->isEmpty())
        avatar->loadPicture(supplier.imagePath);
    row->addWidget(avatar, 0, narrow ? Qt::AlignTop : Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(nameLabel(supplier, cell));
    if (narrow) {
        auto* contact = text(VTableSuppliers::contactPerson(supplier), 13, 400, cell, QStringLiteral("contact"));
        texts->addWidget(contact);
        texts->addWidget(statusPill(supplier, cell), 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);
    return cell;
}

} // namespace

QString VTableSuppliers::contactPerson(const Community& supplier)
{
    return supplier.fname.value_or(QString()) + QLatin1Char(' ') + supplier.sname.value_or(QString());
}

QString VTableSuppliers::initials(const Community& supplier)
{
    return VAvatar::userInitials(supplier.fname, supplier.sname);
}

bool VTableSuppliers::isActive(const Community& supplier)
{
    return supplier.live == QStringLiteral("1");
}

VTableSuppliers::VTableSuppliers(
    std::vector<std::shared_ptr<Community>> suppliers, int width, OnTap onTap, QWidget* parent)
    : VTable(width < narrowBelow ? QList<Column> {{QStringLiteral("Supplier"), 1}}
                                 : QList<Column> {{QStringLiteral("Supplier"), 3}, {QStringLiteral("Contact Person"), 2},
                                     {QStringLiteral("Status"), 1}},
        int(suppliers.size()),
        [suppliers, narrow = width < narrowBelow](int row, int column, QWidget* cellParent) -> QWidget* {
            const Community& supplier = *suppliers.at(std::size_t(row));
            if (column == 0)
                return supplierCell(supplier, narrow, cellParent);
            if (column == 1)
                return text(contactPerson(supplier), 14, 400, cellParent, QStringLiteral("contact"));
            auto* holder = new QWidget(cellParent);
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(statusPill(supplier, holder));
            layout->addStretch();
            return holder;
        },
        [suppliers, onTap](int row) {
            if (onTap && checkPermission(nullptr, kEditPermission))
                onTap(suppliers.at(std::size_t(row)));
        },
        parent)
    , m_narrow(width < narrowBelow)
{
    setObjectName(QStringLiteral("suppliersTable"));
}
