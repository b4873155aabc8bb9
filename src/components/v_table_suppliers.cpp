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

const QString kSupplierRowEditPermission = QStringLiteral("Allow Edit or Delete Suppliers");
constexpr int kAvatarSize = 40;

QLabel* supplierRowText(const QString& value, int size, int weight, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(value, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(VKit::font(size, weight));
    // A palette, not a style sheet: fifty rows of style sheets would cost a search its frame.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VPalette::roles().onSurface);
    label->setPalette(palette);
    return label;
}

QWidget* supplierStatusPill(const Community& supplier, QWidget* parent)
{
    const bool active = VTableSuppliers::isActive(supplier);
    auto* pill = new VStatusPill(active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
        active ? VStatusPill::green() : VStatusPill::orange(), parent);
    pill->setObjectName(QStringLiteral("status"));
    return pill;
}

// The name in bold, at most two lines, cut with an ellipsis.
QLabel* supplierNameLabel(const Community& supplier, QWidget* parent)
{
    auto* name = supplierRowText(QString(), 14, 600, parent, QStringLiteral("name"));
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
    texts->addWidget(supplierNameLabel(supplier, cell));
    if (narrow) {
        auto* contact
            = supplierRowText(VTableSuppliers::contactPerson(supplier), 13, 400, cell, QStringLiteral("contact"));
        texts->addWidget(contact);
        texts->addWidget(supplierStatusPill(supplier, cell), 0, Qt::AlignLeft);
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
    : VTable(
        width < narrowBelow ? QList<Column> {{QStringLiteral("Supplier"), 1}}
                            : QList<Column> {{QStringLiteral("Supplier"), 3}, {QStringLiteral("Contact Person"), 2},
                                {QStringLiteral("Status"), 1}},
        int(suppliers.size()),
        [suppliers, narrow = width < narrowBelow](int row, int column, QWidget* cellParent) -> QWidget* {
            const Community& supplier = *suppliers.at(std::size_t(row));
            if (column == 0)
                return supplierCell(supplier, narrow, cellParent);
            if (column == 1)
                return supplierRowText(contactPerson(supplier), 14, 400, cellParent, QStringLiteral("contact"));
            QWidget* pill = supplierStatusPill(supplier, cellParent);
            pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            return pill;
        },
        [suppliers, onTap](int row) {
            if (onTap && checkPermission(nullptr, kSupplierRowEditPermission))
                onTap(suppliers.at(std::size_t(row)));
        },
        parent)
    , m_narrow(width < narrowBelow)
{
    setObjectName(QStringLiteral("suppliersTable"));
}
