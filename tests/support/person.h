#pragma once

// Acting on the screens as a person does: every click is a press and release at a point of the
// window, delivered to whatever is on top there (a covered, hidden or disabled button is not
// pressed); every key goes to whatever has the focus. Nothing here selects a field's text, calls a
// widget's slot or emits its signals.
//
// The functions return whether the act reached what it aimed at, and say why on the test's log when
// it did not; QVERIFY them where the act must go through.

#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_button_base.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>

namespace person {

// How long a person waits for a list to load or a window to come up before giving up.
inline constexpr int patienceMs = 5000;

namespace detail {

inline QString nameOf(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

inline bool fail(const QString& why)
{
    qWarning().noquote() << "person:" << why;
    return false;
}

inline bool waitFor(const std::function<bool()>& condition, int ms = patienceMs)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The window a person's input lands in: shown, exposed and active (a click on a window makes it the
// active one; keys go to the active one).
inline bool bringUp(QWidget* widget)
{
    QWidget* top = widget->window();
    if (!top->isVisible())
        return fail(QStringLiteral("%1 is in a window that is not shown").arg(nameOf(widget)));
    if (!top->windowHandle() || !QTest::qWaitForWindowExposed(top, patienceMs))
        return fail(QStringLiteral("the window of %1 is not on screen").arg(nameOf(widget)));
    if (!top->isActiveWindow() && !(top->windowFlags() & Qt::Popup) && !QApplication::activePopupWidget()
        && !QApplication::activeModalWidget()) {
        top->activateWindow();
        if (!QTest::qWaitForWindowActive(top, patienceMs))
            return fail(QStringLiteral("the window of %1 does not come to the front").arg(nameOf(widget)));
    }
    return true;
}

// A person scrolls a field into view before touching it.
inline void scrollIntoView(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget, 4, 4);
    }
}

// Whether a press at this point of the widget lands on it (or passes through it to what is beneath,
// for a part that leaves the mouse to its parent), rather than on something over it.
inline bool reaches(QWidget* widget, QPoint local, QWidget** landed = nullptr)
{
    QWidget* top = widget->window();
    const QPoint inTop = widget->mapTo(top, local);
    QWidget* hit = top->childAt(inTop);
    if (!hit)
        hit = top;
    if (landed)
        *landed = hit;
    if (!top->rect().contains(inTop))
        return false;
    return hit == widget || widget->isAncestorOf(hit)
        || (widget->testAttribute(Qt::WA_TransparentForMouseEvents) && hit->isAncestorOf(widget));
}

inline bool clickAt(QWidget* widget, QPoint local)
{
    if (!widget)
        return fail(QStringLiteral("nothing to click"));
    if (!bringUp(widget))
        return false;
    // A person waits for what is sliding in or being laid out to settle before the tap.
    QPointer<QWidget> target(widget);
    QWidget* landed = nullptr;
    waitFor([&] {
        if (!target)
            return true;
        scrollIntoView(target);
        return target->isVisible() && reaches(target, local, &landed);
    });
    if (!target)
        return fail(QStringLiteral("the widget went before the tap"));
    if (!widget->isVisible())
        return fail(QStringLiteral("%1 is not shown").arg(nameOf(widget)));
    if (!reaches(widget, local, &landed))
        return fail(QStringLiteral("%1 is covered by %2 there").arg(nameOf(widget), nameOf(landed)));
    // The press goes to what is on top at the point, as Qt routes a real one, and the focus
    // follows Qt's rule for a press.
    QWidget* top = widget->window();
    const QPoint at = landed->mapFrom(top, widget->mapTo(top, local));
    QTest::mouseClick(landed, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

// A person looks at a field before tapping it: it is shown, laid out and uncovered (briefly waited
// for; the tap itself says what stands in the way if it never is).
inline void settle(QWidget* field)
{
    QPointer<QWidget> target(field);
    waitFor([&] {
        if (!target)
            return true;
        scrollIntoView(target);
        return target->isVisible() && !target->visibleRegion().isEmpty() && reaches(target, target->rect().center());
    });
}

// Where a person taps a text field to go on typing: just past its text, clear of its buttons.
inline QPoint tapPointOf(QWidget* field)
{
    // Only the part the person sees: a field wider than its window is cut off at the right.
    QRect seen = field->visibleRegion().boundingRect();
    if (seen.isEmpty())
        seen = field->rect();
    const int y = seen.center().y();
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        const int end = int(edit->text().size());
        std::optional<QPoint> inside;
        for (int x = seen.right() - 1; x >= seen.left() + 1; --x) {
            const QPoint point(x, y);
            QWidget* over = edit->childAt(point);
            if (over && !over->testAttribute(Qt::WA_TransparentForMouseEvents))
                continue; // the clear button or an action's icon
            if (!inside)
                inside = point;
            if (edit->cursorPositionAt(point) == end)
                return point;
        }
        return inside.value_or(seen.center());
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
        QRect area = text->viewport()->rect();
        return text->viewport()->mapTo(field, area.bottomRight() - QPoint(4, 4));
    }
    if (auto* text = qobject_cast<QTextEdit*>(field)) {
        QRect area = text->viewport()->rect();
        return text->viewport()->mapTo(field, area.bottomRight() - QPoint(4, 4));
    }
    return seen.center();
}

inline Qt::Key keyOf(QChar c)
{
    if (c == QLatin1Char('\n'))
        return Qt::Key_Return;
    if (c == QLatin1Char('\t'))
        return Qt::Key_Tab;
    // Qt's keys for Latin-1 characters are their upper-case code points.
    const QChar upper = c.toUpper();
    if (upper.unicode() >= 0x20 && upper.unicode() <= 0xff)
        return Qt::Key(upper.unicode());
    return Qt::Key_unknown;
}

// One key pressed and released on the window that has the keyboard, as a keyboard or wedge sends it.
inline bool key(Qt::Key code, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        return fail(QStringLiteral("no window has the keyboard"));
    QTest::sendKeyEvent(QTest::Click, window, code, text, modifiers);
    return true;
}

inline bool typeKeys(const QString& text)
{
    for (const QChar c : text) {
        const Qt::Key code = keyOf(c);
        const QString shown = (code == Qt::Key_Return || code == Qt::Key_Tab) ? QString() : QString(c);
        if (!key(code, code == Qt::Key_Return ? QStringLiteral("\r") : shown))
            return false;
    }
    return true;
}

inline bool matchesText(const QString& shown, const QString& wanted)
{
    // "&Save" shows as "Save".
    QString plain = shown;
    plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return shown == wanted || plain == wanted || plain.trimmed() == wanted;
}

inline QString buttonText(const QAbstractButton* button)
{
    if (auto* kit = qobject_cast<const VButtonBase*>(button); kit && !kit->labelText().isEmpty())
        return kit->labelText();
    return button->text();
}

inline std::optional<QModelIndex> rowWithText(const QAbstractItemView* view, const QString& text)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return std::nullopt;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, qMax(0, view->currentIndex().column()), root);
        if (matchesText(index.data(Qt::DisplayRole).toString(), text))
            return index;
    }
    return std::nullopt;
}

inline bool clickRow(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index); // a person scrolls the list to the row
    const QRect rect = view->visualRect(index);
    if (!rect.isValid())
        return fail(QStringLiteral("the row is not laid out in %1").arg(nameOf(view)));
    return clickAt(view->viewport(), rect.center());
}

inline QList<QAbstractItemView*> shownLists()
{
    QList<QAbstractItemView*> lists;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>()) {
            if (view->isVisible())
                lists.append(view);
        }
    }
    return lists;
}

inline bool pickInCombo(QComboBox* combo, const QString& text)
{
    if (!clickAt(combo, combo->rect().center()))
        return false;
    QAbstractItemView* view = combo->view();
    if (!waitFor([&] { return view->isVisible() && rowWithText(view, text).has_value(); }))
        return fail(QStringLiteral("%1 shows no row \"%2\"").arg(nameOf(combo), text));
    // The list ignores a release that comes as part of the tap that opened it; a person's second tap
    // comes later.
    QPointer<QComboBox> guard(combo);
    const bool picked = waitFor([&] {
        if (!guard || !view->isVisible())
            return true;
        const std::optional<QModelIndex> index = rowWithText(view, text);
        if (index)
            clickRow(view, *index);
        return !guard || !view->isVisible();
    });
    return picked ? true : fail(QStringLiteral("%1 kept its list open").arg(nameOf(combo)));
}

inline bool pickInDropdown(SearchableDropdown* dropdown, const QString& text)
{
    if (!dropdown->openCard() && !clickAt(dropdown->face(), dropdown->face()->rect().center()))
        return false;
    QPointer<SearchableDropdownCard> card = dropdown->openCard();
    if (!card)
        return fail(QStringLiteral("%1 did not open").arg(nameOf(dropdown)));
    QListView* list = card->listView();
    std::optional<QModelIndex> index;
    const bool found = waitFor([&] {
        if (!card)
            return true;
        if (card->page() == SearchableDropdownCard::Page::list) {
            index = rowWithText(list, text);
            if (index)
                return true;
            // Further pages come as a person scrolls to the end.
            QScrollBar* bar = list->verticalScrollBar();
            bar->setValue(card->opensUpwards() ? bar->minimum() : bar->maximum());
        }
        return false;
    });
    if (!card)
        return fail(QStringLiteral("%1 closed before a row was picked").arg(nameOf(dropdown)));
    if (!found || !index)
        return fail(QStringLiteral("%1 shows no row \"%2\" (shown: %3)")
                        .arg(nameOf(dropdown), text, card->shownLabels().join(QStringLiteral(", "))));
    return clickRow(list, *index);
}

} // namespace detail

// Makes the window shown, on screen and active, as the till is before anyone touches it.
inline bool show(QWidget* window)
{
    window->show();
    return detail::bringUp(window);
}

// A tap at a point of the widget (its own coordinates).
inline bool clickAt(QWidget* widget, QPoint point)
{
    return detail::clickAt(widget, point);
}

// A tap on the dimmed space around an open dropdown's card, which closes it.
inline bool tapOutside(SearchableDropdownCard* card)
{
    if (!card)
        return detail::fail(QStringLiteral("no open card"));
    const QRect inside = card->cardGeometry();
    for (const QPoint corner : {QPoint(2, 2), QPoint(card->width() - 3, card->height() - 3),
             QPoint(card->width() - 3, 2), QPoint(2, card->height() - 3)}) {
        if (!inside.contains(corner))
            return detail::clickAt(card, corner);
    }
    return detail::fail(QStringLiteral("the card fills the window"));
}

// A tap at the middle of the widget.
inline bool click(QWidget* widget)
{
    return widget ? detail::clickAt(widget, widget->rect().center()) : detail::fail(QStringLiteral("nothing to click"));
}

// A tap on the field just past its text, then the keys: what the field held stays, unless the field
// itself chooses otherwise on the tap.
inline bool typeInto(QWidget* field, const QString& text)
{
    if (!field)
        return detail::fail(QStringLiteral("no field to type into"));
    // Where the text ends is seen once the screen has settled: a form just opened is still being
    // laid out.
    detail::settle(field);
    if (!detail::clickAt(field, detail::tapPointOf(field)))
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus != field && !field->isAncestorOf(focus) && field->focusProxy() != focus)
        return detail::fail(
            QStringLiteral("a tap on %1 (%2) left the keyboard with %3")
                .arg(detail::nameOf(field),
                    !field->isEnabled()                         ? QStringLiteral("disabled")
                        : field->focusPolicy() & Qt::ClickFocus ? QStringLiteral("takes a tap's focus")
                                                                : QStringLiteral("takes no focus from a tap"),
                    detail::nameOf(focus)));
    return detail::typeKeys(text);
}

// A tap after the field's text and one Backspace for each of its characters: how a person empties
// a field before typing anew.
inline bool erase(QWidget* field)
{
    if (!field)
        return detail::fail(QStringLiteral("no field to empty"));
    detail::settle(field);
    if (!detail::clickAt(field, detail::tapPointOf(field)))
        return false;
    auto* edit = qobject_cast<QLineEdit*>(field);
    const int length = edit ? int(edit->text().size()) : 0;
    for (int i = 0; i < length; ++i) {
        if (!detail::key(Qt::Key_Backspace))
            return false;
    }
    return true;
}

// Keys alone, to whatever has the focus.
inline bool type(const QString& text)
{
    return detail::typeKeys(text);
}

inline bool pressKey(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return detail::key(
        code, code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r") : QString(), modifiers);
}

inline bool leaveByTab()
{
    return detail::key(Qt::Key_Tab);
}

// A tap somewhere else; the field loses the focus only if what is tapped takes it, as in the shop.
inline bool leaveByClick(QWidget* elsewhere)
{
    return click(elsewhere);
}

// A keyboard-wedge scanner: the code's keys and Enter, in one burst, to whatever has the focus.
inline bool scan(const QString& code)
{
    if (!detail::typeKeys(code))
        return false;
    return detail::key(Qt::Key_Return, QStringLiteral("\r"));
}

// A keyboard-wedge scanner as the hardware sends it: one burst whose keys are stamped by the
// scanner a millisecond apart, however long the till takes over each (a busy till under load
// makes a key-by-key sender's stamps drift apart, which no scanner does). The first key goes as
// any key does and sets the burst's clock; the rest follow it to whatever has the focus.
inline bool scanBurst(const QString& code)
{
    struct FirstStamp : QObject
    {
        ulong stamp = 0;
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (!seen && event->type() == QEvent::KeyPress) {
                stamp = static_cast<QKeyEvent*>(event)->timestamp();
                seen = true;
            }
            return false;
        }
    };
    if (code.isEmpty())
        return detail::fail(QStringLiteral("nothing to scan"));
    FirstStamp first;
    qApp->installEventFilter(&first);
    const bool sent = detail::key(detail::keyOf(code.front()), QString(code.front()));
    qApp->removeEventFilter(&first);
    if (!sent)
        return false;
    ulong stamp = first.stamp;
    const QString rest = code.mid(1) + QLatin1Char('\n');
    for (const QChar c : rest) {
        const Qt::Key keyCode = detail::keyOf(c);
        const QString text = keyCode == Qt::Key_Return ? QStringLiteral("\r") : QString(c);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            if (!target)
                return detail::fail(QStringLiteral("no window has the keyboard"));
            QKeyEvent event(type, keyCode, Qt::NoModifier, text);
            event.setTimestamp(++stamp);
            QApplication::sendEvent(target, &event);
        }
        qApp->processEvents();
    }
    return true;
}

inline bool press(QAbstractButton* button)
{
    if (!button)
        return detail::fail(QStringLiteral("no button to press"));
    if (!button->isEnabled())
        return detail::fail(
            QStringLiteral("%1 \"%2\" is disabled").arg(detail::nameOf(button), detail::buttonText(button)));
    return click(button);
}

// Finds, under root, the one shown and uncovered button (or clickable text) reading visibleText and
// presses it.
inline bool press(QWidget* root, const QString& visibleText)
{
    if (!root)
        return detail::fail(QStringLiteral("nowhere to look for \"%1\"").arg(visibleText));
    QList<QWidget*> found;
    const auto consider = [&](QWidget* candidate) {
        if (candidate && candidate->isVisible() && !found.contains(candidate))
            found.append(candidate);
    };
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (detail::matchesText(detail::buttonText(button), visibleText))
            consider(button);
    }
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!detail::matchesText(label->text(), visibleText))
            continue;
        QWidget* target = label;
        for (QWidget* up = label->parentWidget(); up && up != root->parentWidget(); up = up->parentWidget()) {
            if (qobject_cast<QAbstractButton*>(up)) {
                target = up;
                break;
            }
        }
        consider(target);
    }
    QList<QWidget*> reachable;
    for (QWidget* candidate : found) {
        if (candidate->window()->isVisible() && detail::reaches(candidate, candidate->rect().center()))
            reachable.append(candidate);
    }
    if (reachable.isEmpty())
        return detail::fail(found.isEmpty()
                ? QStringLiteral("nothing under %1 reads \"%2\"").arg(detail::nameOf(root), visibleText)
                : QStringLiteral("\"%1\" is shown under %2 but covered").arg(visibleText, detail::nameOf(root)));
    if (reachable.size() > 1)
        return detail::fail(QStringLiteral("%1 things under %2 read \"%3\"")
                                .arg(reachable.size())
                                .arg(detail::nameOf(root), visibleText));
    if (auto* button = qobject_cast<QAbstractButton*>(reachable.first()))
        return press(button);
    return click(reachable.first());
}

// Opens the picker with a tap and taps its row that reads text: the kit's searchable dropdowns (and
// the widgets made of one), combo boxes, and any picker whose tap shows a list.
inline bool pickRow(QWidget* picker, const QString& text)
{
    if (!picker)
        return detail::fail(QStringLiteral("no picker"));
    if (auto* combo = qobject_cast<QComboBox*>(picker))
        return detail::pickInCombo(combo, text);
    if (auto* dropdown = qobject_cast<SearchableDropdown*>(picker))
        return detail::pickInDropdown(dropdown, text);
    if (auto* dropdown = picker->findChild<SearchableDropdown*>(); dropdown && dropdown->isVisible())
        return detail::pickInDropdown(dropdown, text);
    if (auto* combo = picker->findChild<QComboBox*>(); combo && combo->isVisible())
        return detail::pickInCombo(combo, text);
    const QList<QAbstractItemView*> before = detail::shownLists();
    if (!click(picker))
        return false;
    QAbstractItemView* list = nullptr;
    std::optional<QModelIndex> index;
    const bool found = detail::waitFor([&] {
        for (QAbstractItemView* view : detail::shownLists()) {
            if (before.contains(view))
                continue;
            if ((index = detail::rowWithText(view, text))) {
                list = view;
                return true;
            }
        }
        return false;
    });
    if (!found)
        return detail::fail(QStringLiteral("a tap on %1 showed no row \"%2\"").arg(detail::nameOf(picker), text));
    return detail::clickRow(list, *index);
}

} // namespace person
