#pragma once

#include "components/v_table.h"

#include <functional>
#include <memory>
#include <vector>

class Community;

// One page of suppliers: the avatar and name, the contact person and the status badge (under the
// name when the table is narrow). A tap hands the supplier on only while the signed-in user may
// edit suppliers, asked at the tap.
class VTableSuppliers : public VTable
{
    Q_OBJECT

public:
    using OnTap = std::function<void(std::shared_ptr<Community>)>;

    // `width`: the width the table has; below `narrowBelow` it shows one column.
    VTableSuppliers(std::vector<std::shared_ptr<Community>> suppliers, int width, OnTap onTap,
        QWidget* parent = nullptr);

    static constexpr int narrowBelow = 600;
    bool isNarrow() const { return m_narrow; }

    // "Ann Lee"; a missing part as the empty text.
    static QString contactPerson(const Community& supplier);
    // The avatar's letters: the first of the first name and of the last name, upper-cased.
    static QString initials(const Community& supplier);
    static bool isActive(const Community& supplier);

private:
    bool m_narrow;
};
