/*
 * Drives the kit's buttons, menu, text fields, stepper and date pickers with synthetic clicks,
 * keys and direct calls, then compares what they show with what their callbacks received. Two
 * further cases paint the same picture by two routes into images and count the pixels that differ.
 * A case with a _data companion runs once per row, and the row's columns are fetched by name. The
 * test class has no fields: widgets, counters and lists of reports are locals of the case that
 * uses them. Where focus or a menu's closing may lag behind the call, the check polls instead of
 * comparing at once.
 */
#include "components/catalogue_form_widgets.h"
#include "components/v_button_chip.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_date_dialogs.h"
#include "components/v_date_selection.h"
#include "components/v_date_time_selection.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_sidebar_item.h"
#include "components/v_stepper.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "support/person.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>
#include <QtTest>

// Qt Test runs the private slots as test functions in the order they are declared. A slot whose
// name ends in _data is not a test but fills the table for the slot of the same name, so the two
// names must be changed together.
class TestKitWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paintingInBandsLooksTheSame_data();
    void paintingInBandsLooksTheSame();
    void tallCardPaintedInStripsLooksWhole_data();
    void tallCardPaintedInStripsLooksWhole();
    void primaryButtonEnabledFlag();
    void iconButtonDisabledIsGrey();
    void secondaryButtonDefaults();
    void chipOutlineFollowsSelection();
    void switchReportsNewValue();
    void popupMenuListsEntriesInOrder();
    void sidebarAttentionDot();
    void textFieldTrimsOnSubmitAndFocusLoss();
    void disabledTextFieldIgnoresTyping();
    void currencyFocusLoss_data();
    void currencyFocusLoss();
    void currencySubmitAndTap();
    void stepperButtons_data();
    void stepperButtons();
    void stepperStartsClamped();
    void stepperTypedValues();
    void rangePickerEndOfDay();
    void singleDatePicker_data();
    void singleDatePicker();
    void cancelAndClear();
    void dateTimePicker();
};

// A card, a dim and a picture painted in bands come out as painted whole, pixel for pixel, under
// a paint event's clip of several rectangles as well as none.
void TestKitWidgets::paintingInBandsLooksTheSame_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRegion>("clip");
    QTest::addColumn<qreal>("radius");
    // An empty region stands for "no clip". It is never given to the painter, because clipping to
    // an empty region would let nothing be drawn.
    const QRegion none;
    // The two rectangles overlap in x 120 to 229 and y 90 to 179, and their union is not a
    // rectangle, so the region holds several pieces.
    const QRegion pieces = QRegion(QRect(30, 10, 200, 170)) + QRegion(QRect(120, 90, 260, 300));
    // The area covers x 5 to 394 and y 3 to 382, which stays inside the 400 by 400 image that the
    // test paints on.
    QTest::newRow("large card") << QRect(5, 3, 390, 380) << none << 22.0;
    QTest::newRow("large card, clipped") << QRect(5, 3, 390, 380) << pieces << 22.0;
    QTest::newRow("odd rows") << QRect(1, 7, 301, 97) << pieces << 11.5;
    QTest::newRow("band high") << QRect(0, 0, 120, 24) << none << 6.0;
    QTest::newRow("below a band") << QRect(10, 10, 100, 23) << pieces << 6.0;
}

// Paints card, dim and picture twice from the same row, once with plain painter calls as the
// reference and once with the banded helpers, then counts the pixels that are not equal.
void TestKitWidgets::paintingInBandsLooksTheSame()
{
    QFETCH(QRect, area);
    QFETCH(QRegion, clip);
    QFETCH(qreal, radius);
    QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
    // A pixel's value depends on its position, so a band that copied the picture from a wrong
    // offset would show up as differences.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, 255 - (x + y) % 200));
    }
    const QPixmap pixmap = QPixmap::fromImage(picture);
    // Fill, border and the dim further down are translucent. A row covered by two bands, or missed
    // between them, would therefore get another colour than in the reference.
    const QColor fill(0x20, 0x80, 0x40, 230);
    const QColor border(0, 0, 0, 40);
    // Both branches start on white, under the same clip, and lay down the three layers in the same
    // order. The order matters because each layer blends with what is below it.
    const auto painted = [&](bool inBands) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (!clip.isEmpty())
            painter.setClipRegion(clip);
        if (inBands) {
            VKit::paintCard(painter, area, radius, fill, border);
            VKit::fillInBands(painter, area, QColor(0, 0, 0, 90));
            VKit::drawPixmapInBands(painter, area.topLeft(), pixmap);
        } else {
            // The reference asks for antialiasing itself, while the banded branch leaves that to
            // paintCard.
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath card;
            // The half-pixel inset centres the one-pixel pen on whole pixels: an area starting at
            // x 5 puts the path at 5.5, so the line covers 5 to 6.
            card.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            painter.fillPath(card, fill);
            painter.setPen(QPen(border, 1));
            painter.drawPath(card);
            painter.fillRect(area, QColor(0, 0, 0, 90));
            painter.drawPixmap(area.topLeft(), pixmap);
        }
        return image;
    };
    const QImage whole = painted(false);
    const QImage banded = painted(true);
    // Counting to the end, not stopping at the first difference, lets a failure tell how much of
    // the image is off.
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x)
            differing += whole.pixel(x, y) != banded.pixel(x, y) ? 1 : 0;
    }
    QCOMPARE(differing, 0);
}

void TestKitWidgets::tallCardPaintedInStripsLooksWhole_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("strip");
    // 3000 is no multiple of 137, so 21 full strips cover 2877 rows and a shorter one of 123 is
    // left for the bottom edge.
    QTest::newRow("a form's card, in strips of a scroll") << 3000 << 137;
    // At 9 rows a strip is shorter than the corner radius of 14, so a rounded corner is put
    // together from more than one strip.
    QTest::newRow("strips shorter than its corners") << 900 << 9;
    QTest::newRow("one strip over all of it") << 600 << 600;
}

// A card as tall as a long document's form, painted a strip at a time as a scroll exposes it:
// every pixel as the whole card's rounded shape painted at once gives it, corners and edges.
void TestKitWidgets::tallCardPaintedInStripsLooksWhole()
{
    QFETCH(int, height);
    QFETCH(int, strip);
    const int width = 360;
    // The card is never shown. It is given its size by hand and painted through render().
    CatalogueForm::Card card;
    card.resize(width, height);
    const VColorRoles& roles = VPalette::roles();
    QImage whole(width, height, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Radius, inset and the two colour roles restate here how the card is expected to look, so
        // a change to the card's design has to be made in this reference too.
        shape.addRoundedRect(QRectF(0, 0, width, height).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, roles.primaryContainer);
        painter.setPen(QPen(roles.tertiary, 1));
        painter.drawPath(shape);
    }
    QImage strips(width, height, QImage::Format_ARGB32_Premultiplied);
    strips.fill(Qt::white);
    for (int top = 0; top < height; top += strip) {
        // The last strip is cut to what remains: with height 3000 and strip 137 the last top is
        // 2877, and min(137, 123) gives 123 rows.
        const QRegion exposed(0, top, width, std::min(strip, height - top));
        // render() puts the top left of the exposed region at the target offset, so the offset has
        // to repeat top or all strips would land on the first one. DrawChildren without
        // DrawWindowBackground leaves the white of the image under the rounded corners, as in the
        // reference.
        card.render(&strips, QPoint(0, top), exposed, QWidget::DrawChildren);
    }
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            differing += whole.pixel(x, y) != strips.pixel(x, y) ? 1 : 0;
    }
    QCOMPARE(differing, 0);
}

void TestKitWidgets::primaryButtonEnabledFlag()
{
    int presses = 0;
    // No options are passed here: a button whose enabled flag is absent has to behave as enabled.
    VPrimaryButton absent([&] { ++presses; }, VKit::accent(), Qt::white, QStringLiteral("Save"));
    absent.show();
    QTest::mouseClick(&absent, Qt::LeftButton);
    QCOMPARE(presses, 1);
    QCOMPARE(absent.paintedBackground(), VKit::accent());

    VPrimaryButtonOptions off;
    off.enabled = false;
    VPrimaryButton disabled([&] { ++presses; }, VKit::accent(), Qt::white, QStringLiteral("Save"), off);
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton);
    // Both buttons count into the same variable, so staying at 1 means the disabled one ignored
    // its click.
    QCOMPARE(presses, 1);
    QCOMPARE(disabled.paintedBackground(), VKit::disabledGrey());
    QCOMPARE(disabled.height(), 40);
}

void TestKitWidgets::iconButtonDisabledIsGrey()
{
    int presses = 0;
    VButtonIconOptions options;
    // A background of its own is set to show that the disabled grey wins over a colour the caller
    // chose.
    options.backgroundColor = QColor(Qt::red);
    options.enabled = false;
    VButtonIcon button(
        VIcon::trash, [&] { ++presses; }, options);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 0);
    QCOMPARE(button.paintedBackground(), VKit::disabledGrey());
}

void TestKitWidgets::secondaryButtonDefaults()
{
    VSecondaryButton button([] {}, QStringLiteral("Cancel"));
    // Alpha 0 means the button is see-through unless told otherwise.
    QCOMPARE(button.background().alpha(), 0);
    QCOMPARE(button.foreground(), VKit::accent());
    QCOMPARE(button.labelText(), QStringLiteral("Cancel"));
    QCOMPARE(button.insets(), QMargins(20, 10, 20, 10));
    VSecondaryButtonOptions withIcon;
    withIcon.icon = VIcon::bookmark;
    // An icon narrows the left inset from 20 to 12. The other three sides stay as they are without
    // one.
    QCOMPARE(VSecondaryButton([] {}, QStringLiteral("Retrieve"), withIcon).insets(), QMargins(12, 10, 20, 10));
}

void TestKitWidgets::chipOutlineFollowsSelection()
{
    VChipButton chip([] {}, QStringLiteral("Drinks"), VIcon::chevronDown, false);
    QCOMPARE(chip.outlineWidth(), 0.0);
    // The selection changes after construction, so the outline has to follow the current state and
    // not just the constructor's argument.
    chip.setSelected(true);
    QCOMPARE(chip.outlineWidth(), 1.5);
    QCOMPARE(chip.height(), 37);
}

void TestKitWidgets::switchReportsNewValue()
{
    QList<bool> reported;
    VSwitch toggle(false, [&](bool value) { reported.append(value); });
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    // The callback gets the value after the click: off turns to true, then back to false.
    QCOMPARE(reported, (QList<bool> {true, false}));
    // The second click left the switch off, so this is a real change of value. It is still not
    // reported, since a value set from code is no user action.
    toggle.setValue(true);
    QCOMPARE(reported.size(), 2);
}

void TestKitWidgets::popupMenuListsEntriesInOrder()
{
    QStringList taps;
    QList<VPopupMenuItem> items {
        {VIcon::print, [&] { taps << "print"; }, QStringLiteral("Reprint"), 1},
        {VIcon::edit, [&] { taps << "edit"; }, QStringLiteral("Edit"), 2},
        {VIcon::trash, [&] { taps << "void"; }, QStringLiteral("Void"), 3, QColor(Qt::red)},
    };
    VPopupMenuButton button(VIcon::moreVertical, QString(), items);
    button.show();
    // The second round checks that the menu can be opened again with the same three entries in the
    // same order, not with entries added to the earlier ones.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(&button, Qt::LeftButton);
        QMenu* menu = button.openMenu();
        QVERIFY(menu);
        QStringList labels;
        const QList<VPopupMenuEntry*> entries = menu->findChildren<VPopupMenuEntry*>();
        // The casts are unchecked: each action in this menu has to be a QWidgetAction whose
        // default widget is a VPopupMenuEntry. A separator added to the menu would break this
        // loop.
        for (QAction* action : menu->actions())
            labels << static_cast<VPopupMenuEntry*>(static_cast<QWidgetAction*>(action)->defaultWidget())->labelText();
        QCOMPARE(labels, (QStringList {"Reprint", "Edit", "Void"}));
        QCOMPARE(entries.size(), 3);
        auto* second
            = static_cast<VPopupMenuEntry*>(static_cast<QWidgetAction*>(menu->actions().at(1))->defaultWidget());
        QCOMPARE(second->height(), 48);
        second->click();
        // The menu may be gone or merely hidden once an entry is taken, and either counts as
        // closed. Waiting here keeps the next round from clicking the button while the old menu is
        // still up.
        QTRY_VERIFY(!button.openMenu() || !button.openMenu()->isVisible());
    }
    // Only the second entry was clicked, once per round, so no other entry's callback may have
    // run.
    QCOMPARE(taps, (QStringList {"edit", "edit"}));
}

void TestKitWidgets::sidebarAttentionDot()
{
    int taps = 0;
    VSidebarItem plain(QStringLiteral("Users"), QStringLiteral("Manage users"), nullptr, true, [&] { ++taps; });
    // Without the last argument the item has no dot at all. The widget does not exist, which is
    // more than being hidden.
    QVERIFY(!plain.findChild<QWidget*>(QStringLiteral("attentionDot")));
    // Maximum lets the item be narrower than its size hint but not wider, so it does not stretch
    // to fill a row.
    QCOMPARE(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    VSidebarItem flagged(
        QStringLiteral("Orders"), QStringLiteral("Open orders"), nullptr, false, [&] { ++taps; }, true);
    QVERIFY(flagged.findChild<QWidget*>(QStringLiteral("attentionDot")));
    flagged.show();
    QTest::mouseClick(&flagged, Qt::LeftButton);
    QCOMPARE(taps, 1);
}

void TestKitWidgets::textFieldTrimsOnSubmitAndFocusLoss()
{
    QWidget window;
    QStringList submitted;
    VTextFieldOptions options;
    options.onSubmitted = [&](const QString& text) { submitted << text; };
    auto* field = new VTextField(options, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 50);
    window.show();
    // Focus goes to a widget only in a window that is up, so the window must be exposed before
    // setFocus().
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    QTest::keyClicks(field, "abc ");
    // The trailing space survives while the user is still typing. Trimming at each key would make
    // it impossible to type two words.
    QCOMPARE(field->text(), QStringLiteral("abc "));
    QTest::keyClick(field, Qt::Key_Return);
    // The callback gets the trimmed text, and the field itself is trimmed too.
    QCOMPARE(submitted, QStringList {"abc"});
    QCOMPARE(field->text(), QStringLiteral("abc"));
    // This makes the text "abc " again, so that leaving the field has something to trim.
    QTest::keyClicks(field, " ");
    other->setFocus();
    QTRY_COMPARE(field->text(), QStringLiteral("abc"));
}

void TestKitWidgets::disabledTextFieldIgnoresTyping()
{
    VTextFieldOptions options;
    options.enabled = false;
    VTextField field(options);
    // Text set from code still reaches a disabled field. What it refuses is the typing below.
    field.setText(QStringLiteral("kept"));
    field.show();
    QTest::keyClicks(&field, "x");
    QCOMPARE(field.text(), QStringLiteral("kept"));
    QVERIFY(!field.isEnabled());
}

void TestKitWidgets::currencyFocusLoss_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("whole") << "7"
                           << "7.00";
    // The typed mark is taken from the running locale, while the expected amounts are written with
    // a point whatever mark was typed.
    QTest::newRow("rounded") << (QStringLiteral("2") + QLocale().decimalPoint() + QStringLiteral("456")) << "2.46";
    // Three digits after the shop's group mark are a thousands group; after the other mark, decimals.
    const bool pointGroups = QLocale().groupSeparator() == QStringLiteral(".");
    QTest::newRow("three after a point") << "2.456" << QString(pointGroups ? "2456.00" : "2.46");
    QTest::newRow("three after a comma") << "2,456" << QString(pointGroups ? "2.46" : "2456.00");
    // Text with no number in it is left as it is on focus loss, not turned into 0.00: the same
    // holds for the minus and the stop below.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("lone minus") << "-"
                                << "-";
    QTest::newRow("lone stop") << "."
                               << ".";
}

void TestKitWidgets::currencyFocusLoss()
{
    QFETCH(QString, text);
    QWidget window;
    VTextFieldCurrencyOptions options;
    options.negatives = CurrencyInputFormatter::Negatives::leadingMinus;
    auto* field = new VTextFieldCurrency(options, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    // The text is set while the field has the focus, so the rewriting seen below comes from
    // leaving it.
    field->setText(text);
    other->setFocus();
    // Once the focus is gone the text is compared without further waiting, so the rewrite has to
    // be part of losing the focus.
    QTRY_VERIFY(!field->hasFocus());
    QTEST(field->text(), "after");
}

void TestKitWidgets::currencySubmitAndTap()
{
    QStringList submitted;
    VTextFieldCurrencyOptions options;
    options.onSubmitted = [&](const QString& text) { submitted << text; };
    VTextFieldCurrency field(options);
    field.show();
    field.setText(QStringLiteral("12.5"));
    QTest::mouseClick(&field, Qt::LeftButton);
    // A tap selects the whole amount, so that typing replaces it.
    QCOMPARE(field.selectedText(), QStringLiteral("12.5"));
    // End drops the selection before Return is pressed.
    QTest::keyClick(&field, Qt::Key_End);
    QTest::keyClick(&field, Qt::Key_Return);
    // Submitting passes the text as typed: "12.5" is not padded to "12.50" here, as it would be on
    // focus loss.
    QCOMPARE(submitted, QStringList {"12.5"});
}

void TestKitWidgets::stepperButtons_data()
{
    QTest::addColumn<double>("initial");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<double>>("reports");
    // 1 minus 1 would be 0, which the buttons step over, so one press reports -1 and there is no
    // report of 0 in between.
    QTest::newRow("1 minus skips zero") << 1.0 << "-"
                                        << "-1.000" << QList<double> {-1};
    // The stepper starts at 1 and reaches -1 by the first press; the plus then skips zero upwards
    // and lands on 1.
    QTest::newRow("-1 plus skips zero") << 1.0 << "-+"
                                        << "1.000" << QList<double> {-1, 1};
    // 0.5 minus 1 is -0.5. The step does not land on zero, so nothing is skipped.
    QTest::newRow("0.5 minus") << 0.5 << "-"
                               << "-0.500" << QList<double> {-0.5};
    // At the upper limit the value stays put, yet the press is still reported once.
    QTest::newRow("at maximum") << 999999999.0 << "+"
                                << "999999999.000" << QList<double> {999999999};
}

void TestKitWidgets::stepperButtons()
{
    QFETCH(double, initial);
    QFETCH(QString, buttons);
    QList<double> reports;
    VStepper stepper(initial, [&](double value) { reports << value; });
    for (QChar press : buttons)
        press == QLatin1Char('+') ? stepper.increment() : stepper.decrement();
    QTEST(stepper.field()->text(), "shown");
    QTEST(reports, "reports");
}

void TestKitWidgets::stepperStartsClamped()
{
    QList<double> reports;
    VStepper stepper(5e9, [&](double value) { reports << value; });
    QCOMPARE(stepper.currentVal(), 999999999.0);
    QCOMPARE(stepper.field()->text(), QStringLiteral("999999999.000"));
    // 5e9 is cut to the limit of 999999999 without a report, so a caller that needs the clamped
    // value has to ask currentVal().
    QVERIFY(reports.isEmpty());
}

void TestKitWidgets::stepperTypedValues()
{
    QList<double> reports;
    // The stepper on a form beside another field, to leave it for.
    QWidget form;
    auto* row = new QHBoxLayout(&form);
    auto* stepperPtr = new VStepper(1, [&](double value) { reports << value; });
    auto* other = new QLineEdit;
    // Adding the widgets to the layout makes the form their parent, so the form deletes them.
    row->addWidget(stepperPtr);
    row->addWidget(other);
    VStepper& stepper = *stepperPtr;
    QVERIFY(person::show(&form));
    QVERIFY(person::typeInto(stepper.field(), QStringLiteral("3,5")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    // The tap selected the "1.000" shown, so the typing replaced it; the comma is the decimal mark:
    // 3 as the 3 is typed, 3.5 as the 5 is, and 3.5 again on Enter.
    QCOMPARE(reports, (QList<double> {3, 3.5, 3.5}));
    QCOMPARE(stepper.field()->text(), QStringLiteral("3.500"));
    // Left for the other field and tapped again: the new value shown is replaced too.
    reports.clear();
    QVERIFY(person::leaveByClick(other));
    QVERIFY(person::typeInto(stepper.field(), QStringLiteral("4,5")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QCOMPARE(reports, (QList<double> {4, 4.5, 4.5}));
    // Emptied and typed: the same.
    reports.clear();
    QVERIFY(person::erase(stepper.field()));
    QVERIFY(person::type(QStringLiteral("3,5")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    // Erasing "4.500" passes "4." on the way: 4 is reported as it is.
    QCOMPARE(reports, (QList<double> {4, 3, 3.5, 3.5}));
    QCOMPARE(stepper.field()->text(), QStringLiteral("3.500"));

    // More than three decimals: the caller only ever holds the value the field shows.
    reports.clear();
    QVERIFY(person::erase(stepper.field()));
    QVERIFY(person::type(QStringLiteral("2.12345")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QCOMPARE(stepper.field()->text(), QStringLiteral("2.123"));
    QCOMPARE(reports.last(), 2.123);
    // Each report has to survive being written with three decimals and read back: 2.123 does,
    // while 2.12345 would come back as 2.123 and fail.
    for (double value : reports)
        QCOMPARE(QString::number(value, 'f', 3).toDouble(), value);

    reports.clear();
    QVERIFY(person::erase(stepper.field()));
    // Erasing "2.123" passes shorter numbers that are reported too. They are dropped here, so that
    // the first report left comes from the typed 0.
    reports.clear();
    QVERIFY(person::type(QStringLiteral("0")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    // Zero can be typed, although the plus and minus buttons step over it.
    QCOMPARE(stepper.currentVal(), 0.0);
    QCOMPARE(reports.first(), 0.0);
}

void TestKitWidgets::rangePickerEndOfDay()
{
    QList<QPair<QDateTime, QDateTime>> ranges;
    VDatePickerFieldOptions options;
    options.isRange = true;
    options.onRangeSelected = [&](const QDateTime& start, const QDateTime& end) { ranges.append({start, end}); };
    options.onClear = [] {};
    VDatePickerField field(options);
    field.show();
    QTest::mouseClick(&field, Qt::LeftButton);
    // The cast doubles as a check: with isRange set, the field must open the range dialog and not
    // the single-date one.
    auto* dialog = qobject_cast<VDateRangeDialog*>(field.openDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->calendar()->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(dialog->calendar()->maximumDate(), QDate(2100, 1, 1));
    dialog->accept();
    const QDate today = QDate::currentDate();
    QCOMPARE(ranges.size(), 1);
    // Accepted untouched, the dialog gives the last seven days up to today, from midnight of the
    // first day to the last second of today.
    QCOMPARE(ranges.first().first, QDateTime(today.addDays(-7), QTime(0, 0)));
    QCOMPARE(ranges.first().second, QDateTime(today, QTime(23, 59, 59)));
    QCOMPARE(field.text(), VDatePickerField::dateText(today.addDays(-7)) + " to " + VDatePickerField::dateText(today));

    // Picking a range of one's own: the first tap starts it, the second ends it.
    QTest::mouseClick(&field, Qt::LeftButton);
    dialog = qobject_cast<VDateRangeDialog*>(field.openDialog());
    QVERIFY(dialog);
    // The later day is picked first on purpose: 7 March and then 1 March must still come out as 1
    // to 7 March.
    dialog->calendar()->pick(QDate(2024, 3, 7));
    dialog->calendar()->pick(QDate(2024, 3, 1));
    dialog->accept();
    QCOMPARE(field.text(), QStringLiteral("2024-03-01 to 2024-03-07"));
    QCOMPARE(ranges.last().second, QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59)));
}

void TestKitWidgets::singleDatePicker_data()
{
    QTest::addColumn<bool>("endOfDay");
    QTest::addColumn<QTime>("time");
    QTest::newRow("midnight") << false << QTime(0, 0);
    QTest::newRow("end of day") << true << QTime(23, 59, 59);
}

void TestKitWidgets::singleDatePicker()
{
    QFETCH(bool, endOfDay);
    QList<QDateTime> dates;
    VDatePickerFieldOptions options;
    options.endOfDay = endOfDay;
    options.onDateSelected = [&](const QDateTime& date) { dates << date; };
    options.onClear = [] {};
    VDatePickerField field(options);
    field.show();
    QTest::mouseClick(&field, Qt::LeftButton);
    auto* dialog = qobject_cast<VDateDialog*>(field.openDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->calendar()->maximumDate(), QDate(2100, 1, 1));
    dialog->calendar()->setSelectedDate(QDate(2024, 3, 7));
    dialog->accept();
    // The field shows the day alone in both rows; the time of day is seen only by the callback.
    QCOMPARE(field.text(), QStringLiteral("2024-03-07"));
    QFETCH(QTime, time);
    // With endOfDay set, 7 March 2024 is reported as 23:59:59 of that day, otherwise as its
    // midnight.
    QCOMPARE(dates, QList<QDateTime> {QDateTime(QDate(2024, 3, 7), time)});
}

void TestKitWidgets::cancelAndClear()
{
    int calls = 0;
    int clears = 0;
    VDatePickerFieldOptions options;
    options.onDateSelected = [&](const QDateTime&) { ++calls; };
    options.onClear = [&] { ++clears; };
    VDatePickerField field(options);
    field.show();
    field.setText(QStringLiteral("2024-01-02"));
    // isVisible() is true only when the parents are shown as well, which is why the field is shown
    // before this check.
    QVERIFY(field.clearButton()->isVisible());
    QTest::mouseClick(&field, Qt::LeftButton);
    // Rejecting the dialog must leave the text alone and report no date.
    field.openDialog()->reject();
    QCOMPARE(field.text(), QStringLiteral("2024-01-02"));
    QCOMPARE(calls, 0);
    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    QCOMPARE(field.text(), QString());
    QVERIFY(!field.clearButton()->isVisible());
    // Clearing reports through onClear, empties the field and hides the button again.
    QCOMPARE(clears, 1);
}

void TestKitWidgets::dateTimePicker()
{
    VDateTimePickerField disabled(QStringLiteral("Choose a Date..."), false);
    disabled.setText(QStringLiteral("kept"));
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton);
    // A disabled field opens no dialog on a click and keeps its text.
    QVERIFY(!disabled.openDialog());
    QCOMPARE(disabled.text(), QStringLiteral("kept"));

    VDateTimePickerField field(QStringLiteral("Choose a Date..."));
    field.show();
    QTest::mouseClick(&field, Qt::LeftButton);
    auto* dialog = qobject_cast<VDateDialog*>(field.openDialog());
    QVERIFY(dialog);
    dialog->calendar()->setSelectedDate(QDate(2024, 3, 7));
    dialog->accept();
    // The day comes before the month, so 7 March shows as 07/03/2024. The test does not choose a
    // time, so only the shape of that part is checked.
    QVERIFY2(QRegularExpression(QStringLiteral("^07/03/2024 \\d\\d:\\d\\d:\\d\\d$")).match(field.text()).hasMatch(),
        qPrintable(field.text()));
}

// Makes a main() that creates the QApplication, which must exist before any widget is built. The
// moc output is included below it because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestKitWidgets)
#include "test_kit_widgets.moc"
