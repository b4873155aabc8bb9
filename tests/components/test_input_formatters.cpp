#include "components/v_input_formatters.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_password.h"

#include <QtTest>

Q_DECLARE_METATYPE(CurrencyInputFormatter::Negatives)

class TestInputFormatters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textFilter_data();
    void textFilter();
    void currency_data();
    void currency();
    void password_data();
    void password();
    void parseDecimal_data();
    void parseDecimal();
    void formatAmount_data();
    void formatAmount();
    void typedIntoTextField();
    void typedIntoCurrencyField();
    void programTextIsNotFormatted();
};

void TestInputFormatters::textFilter_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("newCaret");

    QTest::newRow("pasted accents, hash and spaces") << ""
                                                     << "  Café  #1  " << 12 << "Caf 1 " << 6;
    QTest::newRow("space into empty") << ""
                                      << " " << 1 << "" << 0;
    QTest::newRow("second space") << "a "
                                  << "a  " << 3 << "a " << 2;
    QTest::newRow("allowed punctuation") << ""
                                         << "a_b.c%d,e@f:g;h/i\\j!k&l-m+n?o$p=q*r's" << 37
                                         << "a_b.c%d,e@f:g;h/i\\j!k&l-m+n?o$p=q*r's" << 37;
    QTest::newRow("quotes and brackets") << ""
                                         << "\"x\"(y)[z]{w}<v>" << 16 << "xyzwv" << 5;
    QTest::newRow("tab and line break") << ""
                                        << "a\tb\nc" << 5 << "abc" << 3;
    QTest::newRow("dropped mid-text keeps caret inside") << "ab"
                                                         << "a#b" << 2 << "ab" << 1;
}

void TestInputFormatters::textFilter()
{
    QFETCH(QString, oldText);
    QFETCH(QString, proposed);
    QFETCH(int, caret);
    const VEditValue result = VTextInputFormatter().formatEditUpdate(
        VEditValue::collapsed(oldText, int(oldText.size())), VEditValue::collapsed(proposed, caret));
    QTEST(result.text, "text");
    QTEST(result.caret(), "newCaret");
    QCOMPARE(result.selectionBase, result.selectionExtent);
}

void TestInputFormatters::currency_data()
{
    QTest::addColumn<CurrencyInputFormatter::Negatives>("negatives");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("newCaret");
    const auto refused = CurrencyInputFormatter::Negatives::refused;
    const auto allowed = CurrencyInputFormatter::Negatives::leadingMinus;

    QTest::newRow("comma becomes full stop") << refused << "1"
                                             << "1," << 2 << "1." << 2;
    QTest::newRow("1,5") << refused << "1."
                         << "1.5" << 3 << "1.5" << 3;
    QTest::newRow("second full stop refused") << refused << "1.5"
                                              << "1.5." << 4 << "1.5" << 3;
    QTest::newRow("comma into 1.5 refused") << refused << "1.5"
                                            << "1,.5" << 2 << "1.5" << 3;
    QTest::newRow("letter at end") << refused << "12"
                                   << "12a" << 3 << "12" << 2;
    QTest::newRow("letter in middle keeps caret") << refused << "12"
                                                  << "1a2" << 2 << "12" << 2;
    QTest::newRow("minus refused") << refused << ""
                                   << "-" << 1 << "" << 0;
    QTest::newRow("leading minus taken") << allowed << ""
                                         << "-" << 1 << "-" << 1;
    QTest::newRow("negative amount") << allowed << "-3"
                                     << "-3.5" << 4 << "-3.5" << 4;
    QTest::newRow("minus inside dropped") << allowed << "12"
                                          << "1-2" << 2 << "12" << 2;
    QTest::newRow("second leading minus dropped") << allowed << "-5"
                                                  << "--5" << 1 << "-5" << 1;
    QTest::newRow("pasted with blanks and currency sign") << refused << ""
                                                          << "R 1 234,50" << 10 << "1234.50" << 7;
}

void TestInputFormatters::currency()
{
    QFETCH(CurrencyInputFormatter::Negatives, negatives);
    QFETCH(QString, oldText);
    QFETCH(QString, proposed);
    QFETCH(int, caret);
    const VEditValue oldValue = VEditValue::collapsed(oldText, int(oldText.size()));
    const VEditValue result
        = CurrencyInputFormatter(negatives).formatEditUpdate(oldValue, VEditValue::collapsed(proposed, caret));
    QTEST(result.text, "text");
    QTEST(result.caret(), "newCaret");
}

void TestInputFormatters::password_data()
{
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("newCaret");
    QTest::newRow("space at end") << "ab " << 3 << "ab" << 2;
    QTest::newRow("space between") << "a b" << 2 << "ab" << 2;
    QTest::newRow("tab is kept") << "a\tb" << 3 << "a\tb" << 3;
}

void TestInputFormatters::password()
{
    QFETCH(QString, proposed);
    QFETCH(int, caret);
    const VEditValue result
        = VPasswordTextInputFormatter().formatEditUpdate({}, VEditValue::collapsed(proposed, caret));
    QTEST(result.text, "text");
    QTEST(result.caret(), "newCaret");
}

void TestInputFormatters::parseDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "12" << true << 12.0;
    QTest::newRow("negative") << "-3.5" << true << -3.5;
    QTest::newRow("trailing stop") << "3." << true << 3.0;
    QTest::newRow("leading stop") << ".5" << true << 0.5;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("blanks around") << " 7 " << true << 7.0;
    QTest::newRow("lone minus") << "-" << false << 0.0;
    QTest::newRow("lone stop") << "." << false << 0.0;
    QTest::newRow("minus inside") << "1-2" << false << 0.0;
    QTest::newRow("comma") << "3,5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestInputFormatters::parseDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    const std::optional<double> value = vParseDecimal(text);
    QCOMPARE(value.has_value(), isNumber);
    if (isNumber)
        QTEST(*value, "value");
}

void TestInputFormatters::formatAmount_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 12.0 << "12.00";
    QTest::newRow("negative") << -3.5 << "-3.50";
    QTest::newRow("rounds up") << 2.456 << "2.46";
    QTest::newRow("half cent as typed") << 2.675 << "2.68";
    QTest::newRow("1.005 as typed") << 1.005 << "1.01";
    QTest::newRow("zero") << 0.0 << "0.00";
}

void TestInputFormatters::formatAmount()
{
    QFETCH(double, value);
    QTEST(vFormatAmount(value), "text");
}

void TestInputFormatters::typedIntoTextField()
{
    VTextField field;
    field.show();
    QTest::keyClicks(&field, " ");
    QCOMPARE(field.text(), QString());
    QTest::keyClicks(&field, "a  b#");
    QCOMPARE(field.text(), QStringLiteral("a b"));
    QCOMPARE(field.cursorPosition(), 3);
    field.insert(QStringLiteral("  Café  #1  "));
    QCOMPARE(field.text(), QStringLiteral("a b Caf 1 "));
}

void TestInputFormatters::typedIntoCurrencyField()
{
    VTextFieldCurrency field;
    field.show();
    QTest::keyClicks(&field, "1,5");
    QCOMPARE(field.text(), QStringLiteral("1.5"));
    QTest::keyClicks(&field, ".");
    QTest::keyClicks(&field, ",");
    QTest::keyClicks(&field, "x");
    QCOMPARE(field.text(), QStringLiteral("1.5"));
    // A character dropped between two others leaves the caret one further on.
    field.setCursorPosition(1);
    QTest::keyClicks(&field, "x");
    QCOMPARE(field.text(), QStringLiteral("1.5"));
    QCOMPARE(field.cursorPosition(), 2);

    VPasswordTextField password(true);
    password.show();
    QTest::keyClicks(&password, "ab");
    password.setCursorPosition(1);
    QTest::keyClicks(&password, " ");
    QCOMPARE(password.text(), QStringLiteral("ab"));
    QCOMPARE(password.cursorPosition(), 2);
}

void TestInputFormatters::programTextIsNotFormatted()
{
    VTextField field;
    field.setText(QStringLiteral("  #raw  "));
    QCOMPARE(field.text(), QStringLiteral("  #raw  "));
    VTextFieldCurrency amount;
    amount.setText(QStringLiteral("1-2"));
    QCOMPARE(amount.text(), QStringLiteral("1-2"));
}

QTEST_MAIN(TestInputFormatters)
#include "test_input_formatters.moc"
