/*
 * Checks the person helpers against small windows built in each test: typing, leaving a field,
 * scanning, pressing and picking a row. Each test shows its window first, acts through a helper,
 * then reads the widgets, signal spies or counters to see what the action did. The helpers report
 * success as a bool, and where a refusal is tested the expected warning is announced before the
 * call that causes it.
 */
#include "support/person.h"

#include "components/v_button_primary.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_textfield.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// The helpers the screen tests act through: they must do what a person's hands do, no more.
class TestPerson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typingKeepsWhatTheFieldHeld_data();
    void typingKeepsWhatTheFieldHeld();
    void leavingByTabFinishesTheEdit();
    void leavingByClickOnAFieldMovesTheFocus();
    void scanGoesWhereTheFocusIs();
    void pressReachesOnlyAShownUncoveredButton();
    void pickRowChoosesInTheKitsDropdown();
    void pickRowChoosesInAComboBox();
};

// Each row gives the sort of field and the text it holds beforehand; right alignment and the clear
// button change where text and free space lie inside the field.
void TestPerson::typingKeepsWhatTheFieldHeld_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("held");
    QTest::newRow("plain, empty") << "plain"
                                  << "";
    QTest::newRow("plain") << "plain"
                           << "12";
    QTest::newRow("right aligned") << "right"
                                   << "12";
    QTest::newRow("with a clear button") << "clear"
                                         << "12";
    QTest::newRow("kit field") << "kit"
                               << "12";
}

// Types twice with a Tab between, expecting each text at the end of what stood there: a held 12
// becomes 1234, then 1234.5, and an empty field ends at 34.5.
void TestPerson::typingKeepsWhatTheFieldHeld()
{
    QFETCH(QString, kind);
    QFETCH(QString, held);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* field = kind == QLatin1String("kit") ? new VTextField : new QLineEdit;
    if (kind == QLatin1String("right"))
        field->setAlignment(Qt::AlignRight);
    if (kind == QLatin1String("clear"))
        field->setClearButtonEnabled(true);
    field->setText(held);
    // A second field gives Tab somewhere to take the focus, so the later visit really starts from
    // outside.
    layout->addWidget(new QLineEdit(QStringLiteral("other")));
    layout->addWidget(field);
    window.resize(300, 120);
    QVERIFY(person::show(&window));

    QVERIFY(person::typeInto(field, QStringLiteral("34")));
    QCOMPARE(field->text(), held + QStringLiteral("34"));
    QCOMPARE(QApplication::focusWidget(), field);
    // A second visit goes on after the first.
    QVERIFY(person::leaveByTab());
    QVERIFY(person::typeInto(field, QStringLiteral(".5")));
    QCOMPARE(field->text(), held + QStringLiteral("34.5"));
}

void TestPerson::leavingByTabFinishesTheEdit()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    QVERIFY(person::show(&window));
    QSignalSpy finished(first, &QLineEdit::editingFinished);

    QVERIFY(person::typeInto(first, QStringLiteral("Bread")));
    // Typing alone must not emit editingFinished; the one emission has to come from the focus
    // leaving.
    QCOMPARE(finished.size(), 0);
    QVERIFY(person::leaveByTab());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(QApplication::focusWidget(), second);
}

void TestPerson::leavingByClickOnAFieldMovesTheFocus()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    QVERIFY(person::show(&window));
    QSignalSpy finished(first, &QLineEdit::editingFinished);

    QVERIFY(person::typeInto(first, QStringLiteral("Milk")));
    QVERIFY(person::leaveByClick(second));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(QApplication::focusWidget(), second);
    QCOMPARE(first->text(), QStringLiteral("Milk"));
}

void TestPerson::scanGoesWhereTheFocusIs()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(QStringLiteral("x"));
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    QVERIFY(person::show(&window));
    // The scan must end in a single Enter, which this spy counts, and the x in the other field
    // would show up stray characters.
    QSignalSpy entered(second, &QLineEdit::returnPressed);

    QVERIFY(person::click(second));
    QVERIFY(person::scan(QStringLiteral("6001234500017")));
    QCOMPARE(second->text(), QStringLiteral("6001234500017"));
    QCOMPARE(first->text(), QStringLiteral("x"));
    QCOMPARE(entered.size(), 1);
}

void TestPerson::pressReachesOnlyAShownUncoveredButton()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int saved = 0;
    int printed = 0;
    auto* save = new VPrimaryButton([&] { ++saved; }, Qt::darkBlue, Qt::white, QStringLiteral("Save"));
    auto* print = new VPrimaryButton([&] { ++printed; }, Qt::darkBlue, Qt::white, QStringLiteral("Print"));
    auto* hidden = new QPushButton(QStringLiteral("Delete"));
    layout->addWidget(save);
    layout->addWidget(print);
    layout->addWidget(hidden);
    window.resize(300, 200);
    QVERIFY(person::show(&window));
    hidden->hide();

    QVERIFY(person::press(&window, QStringLiteral("Save")));
    QCOMPARE(saved, 1);
    QVERIFY(person::press(print));
    QCOMPARE(printed, 1);
    // The test also fails if the announced message never comes, so a refusal without its warning
    // does not pass.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^person: nothing under")));
    QVERIFY(!person::press(&window, QStringLiteral("Delete")));

    // A disabled button is still shown, so this refusal has its own message, and the counter stays
    // at 1.
    print->setEnabled(false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("disabled")));
    QVERIFY(!person::press(print));
    QCOMPARE(printed, 1);

    // Something laid over the button takes the tap.
    auto* cover = new QWidget(&window);
    // The cover is in no layout, so it needs its own geometry, and as a child added to a window
    // already shown it stays hidden until show(); raise() puts it above the buttons.
    cover->setGeometry(window.rect());
    cover->setAutoFillBackground(true);
    cover->show();
    cover->raise();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("covered")));
    QVERIFY(!person::press(&window, QStringLiteral("Save")));
    QCOMPARE(saved, 1);
}

void TestPerson::pickRowChoosesInTheKitsDropdown()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::optional<QString> chosen;
    int changes = 0;
    auto* picker = new VDropdownStrings(
        QStringLiteral("Unit"),
        []() -> QCoro::Task<QList<QString>> {
            QList<QString> units;
            for (int i = 0; i < 40; ++i)
                units << QStringLiteral("Unit %1").arg(i);
            co_return units;
        },
        [&](const std::optional<QString>& value) {
            chosen = value;
            ++changes;
        });
    layout->addWidget(picker);
    layout->addStretch(1);
    window.resize(400, 500);
    QVERIFY(person::show(&window));

    // A row far down the list: the helper scrolls to it as a person does.
    QVERIFY(person::pickRow(picker, QStringLiteral("Unit 33")));
    QCOMPARE(changes, 1);
    QCOMPARE(chosen, std::optional<QString>(QStringLiteral("Unit 33")));
    // The card may close some event-loop turns after the choice, so this check retries while
    // events run instead of looking once.
    QTRY_VERIFY(!picker->openCard());
    QVERIFY(picker->dropdownController()->selection().has_value());
    QCOMPARE(picker->dropdownController()->selection()->label, QStringLiteral("Unit 33"));

    // A label that is not in the list must fail without reaching the callback, so the count stays
    // at 1.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("shows no row")));
    QVERIFY(!person::pickRow(picker, QStringLiteral("Crate")));
    QCOMPARE(changes, 1);
}

void TestPerson::pickRowChoosesInAComboBox()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("Voucher")});
    layout->addWidget(combo);
    QVERIFY(person::show(&window));
    // QComboBox emits activated for a user's choice, not for an index set in code, so one emission
    // shows the row was chosen as a user would. The box starts on Cash, its first item, which
    // makes Voucher a real change.
    QSignalSpy activated(combo, &QComboBox::activated);

    QVERIFY(person::pickRow(combo, QStringLiteral("Voucher")));
    QCOMPARE(combo->currentText(), QStringLiteral("Voucher"));
    QCOMPARE(activated.size(), 1);
}

// The Q_OBJECT class is declared in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestPerson)
#include "test_person.moc"
