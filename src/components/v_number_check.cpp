/*
 * Attaches a checking object to a line edit and finds it again through a dynamic property of that
 * edit. Each text change reads the text anew, refreshes the tool tip and, when validity flips,
 * restyles the field and signals. The free functions build on this: one takes a field's value, the
 * other finds an invalid field in a form.
 */
#include "components/v_number_check.h"

#include <QLineEdit>
#include <QStyle>

namespace {
constexpr const char* kCheckProperty = "vNumberCheck";
} // namespace

VNumberCheck* VNumberCheck::install(QLineEdit* edit, const TypedNumberRange& range)
{
    // A second install only changes the range, so a field never carries two checks.
    if (VNumberCheck* existing = of(edit)) {
        existing->setRange(range);
        return existing;
    }
    return new VNumberCheck(edit, range);
}

VNumberCheck* VNumberCheck::of(const QLineEdit* edit)
{
    if (!edit)
        return nullptr;
    return qobject_cast<VNumberCheck*>(edit->property(kCheckProperty).value<QObject*>());
}

// The edit becomes the parent and so owns the check. It must not be null, as it is used at once.
VNumberCheck::VNumberCheck(QLineEdit* edit, const TypedNumberRange& range)
    : QObject(edit)
    , m_edit(edit)
    , m_range(range)
{
    edit->setProperty(kCheckProperty, QVariant::fromValue<QObject*>(this));
    connect(edit, &QLineEdit::textChanged, this, &VNumberCheck::recheck);
    recheck();
}

TypedNumber VNumberCheck::reading() const
{
    return readTypedNumber(m_edit->text(), m_range);
}

bool VNumberCheck::invalid() const
{
    return m_invalid;
}

void VNumberCheck::setRange(const TypedNumberRange& range)
{
    m_range = range;
    recheck();
}

void VNumberCheck::recheck()
{
    const TypedNumber read = reading();
    // An empty field is not marked invalid, though its reading carries a fault.
    const bool invalid = !read.ok() && read.fault != TypedNumberFault::empty;
    // Refreshed before the early return, because the reason can change while the field stays
    // invalid, as from no number to out of range.
    m_edit->setToolTip(typedNumberFaultText(read.fault, m_range));
    m_edit->setAccessibleDescription(m_edit->toolTip());
    if (invalid == m_invalid)
        return;
    m_invalid = invalid;
    m_edit->setProperty("invalid", invalid);
    // Style sheet rules that select on a property are not applied again when it changes; polishing
    // anew makes them so.
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
    m_edit->update();
    Q_EMIT validityChanged(invalid);
}

std::optional<double> vFieldNumber(const QLineEdit* edit)
{
    if (!edit)
        return std::nullopt;
    if (const VNumberCheck* check = VNumberCheck::of(edit))
        return check->value();
    return readTypedNumber(edit->text(), TypedNumberRange::money()).value;
}

QLineEdit* vFirstInvalidNumberField(const QWidget* root)
{
    if (!root)
        return nullptr;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        const VNumberCheck* check = VNumberCheck::of(edit);
        // isVisibleTo() asks whether the field would show if root did, so a form not yet on screen
        // is still checked while its hidden fields are passed over.
        if (check && check->invalid() && edit->isVisibleTo(const_cast<QWidget*>(root)))
            return edit;
    }
    return nullptr;
}
