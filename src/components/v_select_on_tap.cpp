#include "components/v_select_on_tap.h"

#include <QEvent>
#include <QLineEdit>

namespace {

// The first tap since the field got the keyboard (by a tap, by Tab, or as the first field of a
// screen just opened) selects its text; once the person has typed or tapped in it, taps place
// the cursor.
class SelectAllOnTap : public QObject
{
public:
    explicit SelectAllOnTap(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field)
            return false;
        switch (event->type()) {
        case QEvent::FocusOut:
            m_firstTap = true;
            break;
        case QEvent::KeyPress:
            m_firstTap = false;
            break;
        case QEvent::MouseButtonRelease:
            // After the press has placed the cursor; a drag over the text keeps what it selected.
            if (m_firstTap && m_field->hasFocus() && !m_field->hasSelectedText())
                m_field->selectAll();
            m_firstTap = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QLineEdit* m_field;
    bool m_firstTap = true;
};

} // namespace

void vSelectAllOnTap(QLineEdit* field)
{
    if (field)
        field->installEventFilter(new SelectAllOnTap(field));
}
