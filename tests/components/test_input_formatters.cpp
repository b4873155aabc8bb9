/*
 * Checks what happens to text typed into the shop's input fields, from the single keystroke to the
 * number read from it. The formatters are tested first on plain edit values: they take an old and
 * a proposed text with a caret and return the corrected pair. Next come the number functions,
 * above all readTypedNumber, which reads a text by a range and a locale and reports a fault
 * instead of guessing. The same texts are then typed into real widgets, which must show, flag and
 * return them accordingly. Table-driven tests take their rows from the function of the same name
 * ending in _data.
 */
#include "components/v_input_formatters.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_currency_cashup.h"
#include "components/v_textfield_discount.h"
#include "components/v_textfield_password.h"
#include "components/v_textfield_qty.h"
#include "components/v_textfield_value_discount.h"
#include "rules/typed_number.h"
#include "support/person.h"

#include <QVBoxLayout>

#include <QtTest>

// Lets the enum serve as a test data column, which is stored in a QVariant. It has to stand at
// global scope, ahead of the first use as a column type.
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
    void readTyped_data();
    void readTyped();
    void typedIntoNumberFields_data();
    void typedIntoNumberFields();
    void readTypedAgreesWithCents();
};

Q_DECLARE_METATYPE(TypedNumberFault)

namespace {

// Maps the short names in the data rows to full locales. A name other than "de" or "fr" gives US
// English, so a misspelt one would silently test the English rules.
QLocale shopLocale(const QString& name)
{
    return name == QLatin1String("de") ? QLocale(QLocale::German, QLocale::Germany)
        : name == QLatin1String("fr")  ? QLocale(QLocale::French, QLocale::France)
                                       : QLocale(QLocale::English, QLocale::UnitedStates);
}

// Turns the range column into a range. Anything but "quantity" or "signed" falls back to money,
// which takes no negative amounts.
TypedNumberRange rangeNamed(const QString& name)
{
    if (name == QLatin1String("quantity"))
        return TypedNumberRange::quantity();
    if (name == QLatin1String("signed"))
        return TypedNumberRange::signedMoney();
    return TypedNumberRange::money();
}

} // namespace

// The caret columns count characters from the start of the text, before and after filtering.
void TestInputFormatters::textFilter_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("newCaret");

    // Leading blanks, the accented letter and the hash go, and the blanks on both sides of the
    // hash shrink to one. The 12 characters become the 6 of "Caf 1 ", with the caret still at the
    // end.
    QTest::newRow("pasted accents, hash and spaces") << ""
                                                     << "  Café  #1  " << 12 << "Caf 1 " << 6;
    // A text may not begin with a space, so a lone one leaves the field empty.
    QTest::newRow("space into empty") << ""
                                      << " " << 1 << "" << 0;
    // One space at the end has to survive, or nobody could type a second word; only the repeat is
    // dropped.
    QTest::newRow("second space") << "a "
                                  << "a  " << 3 << "a " << 2;
    // 19 letters and 18 marks make 37 characters, and all of them pass.
    QTest::newRow("allowed punctuation") << ""
                                         << "a_b.c%d,e@f:g;h/i\\j!k&l-m+n?o$p=q*r's" << 37
                                         << "a_b.c%d,e@f:g;h/i\\j!k&l-m+n?o$p=q*r's" << 37;
    QTest::newRow("quotes and brackets") << ""
                                         << "\"x\"(y)[z]{w}<v>" << 16 << "xyzwv" << 5;
    // Tabs and line breaks are removed, not turned into spaces, so the letters close up.
    QTest::newRow("tab and line break") << ""
                                        << "a\tb\nc" << 5 << "abc" << 3;
    // The caret stood after the hash, at 2. One character before it was removed, so it moves to 1
    // and stays between a and b.
    QTest::newRow("dropped mid-text keeps caret inside") << "ab"
                                                         << "a#b" << 2 << "ab" << 1;
}

void TestInputFormatters::textFilter()
{
    QFETCH(QString, oldText);
    QFETCH(QString, proposed);
    QFETCH(int, caret);
    // The old value has its caret at the end, as if the person had been typing there.
    const VEditValue result = VTextInputFormatter().formatEditUpdate(
        VEditValue::collapsed(oldText, int(oldText.size())), VEditValue::collapsed(proposed, caret));
    QTEST(result.text, "text");
    QTEST(result.caret(), "newCaret");
    // Equal ends mean a plain caret: filtering must not leave a selection behind, which the next
    // key would overwrite.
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
    // Short names for the two modes. The rows for a lone minus expect the same text in both, since
    // refusing a negative amount shows as an invalid field and not as a swallowed key.
    const auto refused = CurrencyInputFormatter::Negatives::refused;
    const auto allowed = CurrencyInputFormatter::Negatives::leadingMinus;

    // What is typed stays as typed, so that the field can show a text that is no amount as invalid
    // rather than turn it into another number; only blanks go.
    QTest::newRow("comma stays as typed") << refused << "1"
                                          << "1," << 2 << "1," << 2;
    QTest::newRow("1,5") << refused << "1,"
                         << "1,5" << 3 << "1,5" << 3;
    QTest::newRow("second full stop kept to show invalid") << refused << "1.5"
                                                           << "1.5." << 4 << "1.5." << 4;
    QTest::newRow("letter kept to show invalid") << refused << "1"
                                                 << "1e" << 2 << "1e" << 2;
    QTest::newRow("minus kept where refused, to show invalid") << refused << ""
                                                               << "-" << 1 << "-" << 1;
    QTest::newRow("leading minus taken") << allowed << ""
                                         << "-" << 1 << "-" << 1;
    QTest::newRow("negative amount") << allowed << "-3"
                                     << "-3.5" << 4 << "-3.5" << 4;
    // The formatter keeps the full stop and the comma together; which of them groups and which
    // marks decimals is decided later, when the number is read.
    QTest::newRow("German grouping kept") << refused << "1.234"
                                          << "1.234," << 6 << "1.234," << 6;
    // The blank lies before the caret, so the caret goes from 2 to 1 and remains between the
    // digits.
    QTest::newRow("blank in middle dropped, caret moved back") << refused << "12"
                                                               << "1 2" << 2 << "12" << 1;
    // Three blanks go from ten characters, so text and caret both end at 7. The blank used for
    // grouping goes too.
    QTest::newRow("pasted with blanks") << refused << ""
                                        << " 1 234,50 " << 10 << "1234,50" << 7;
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
    // The caret would lie past the shortened text at 3, so it is held to the new length, 2.
    QTest::newRow("space at end") << "ab " << 3 << "ab" << 2;
    // Unlike in the currency formatter, the caret keeps its number: it stays at 2, now behind the
    // b, although the removed space lay before it.
    QTest::newRow("space between") << "a b" << 2 << "ab" << 2;
    // Only the space is dropped; other white space may be part of a password.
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

// Comma and full stop both count as the decimal mark here, with no locale involved. In rows that
// are no number the value column is only a filler and is not compared.
void TestInputFormatters::parseDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "12" << true << 12.0;
    QTest::newRow("negative") << "-3.5" << true << -3.5;
    QTest::newRow("trailing stop") << "3." << true << 3.0;
    QTest::newRow("leading stop") << ".5" << true << 0.5;
    // A general number parser would read this as 1000, but an amount typed with a letter has to be
    // refused.
    QTest::newRow("exponent is no amount") << "1e3" << false << 0.0;
    QTest::newRow("blanks around") << " 7 " << true << 7.0;
    QTest::newRow("lone minus") << "-" << false << 0.0;
    QTest::newRow("lone stop") << "." << false << 0.0;
    QTest::newRow("minus inside") << "1-2" << false << 0.0;
    QTest::newRow("decimal comma") << "3,5" << true << 3.5;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestInputFormatters::parseDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    const std::optional<double> value = vParseDecimal(text);
    QCOMPARE(value.has_value(), isNumber);
    // An empty optional must not be dereferenced, so the value is compared only where a number is
    // expected.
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
    // The nearest double to 2.675 lies slightly below it, so rounding the stored value would give
    // 2.67. The amount has to round as the person sees it, to 2.68; 1.005 in the next row is the
    // same case.
    QTest::newRow("half cent as typed") << 2.675 << "2.68";
    QTest::newRow("1.005 as typed") << 1.005 << "1.01";
    QTest::newRow("zero") << 0.0 << "0.00";
}

void TestInputFormatters::formatAmount()
{
    QFETCH(double, value);
    QTEST(vFormatAmount(value), "text");
}

// Runs the text filter through real key events and through insert(), so it also shows that the
// widget passes its edits to the formatter.
void TestInputFormatters::typedIntoTextField()
{
    VTextField field;
    field.show();
    QTest::keyClicks(&field, " ");
    QCOMPARE(field.text(), QString());
    QTest::keyClicks(&field, "a  b#");
    QCOMPARE(field.text(), QStringLiteral("a b"));
    QCOMPARE(field.cursorPosition(), 3);
    // Leading blanks shrink to one here instead of vanishing, because "a b" already stands before
    // them.
    field.insert(QStringLiteral("  Café  #1  "));
    QCOMPARE(field.text(), QStringLiteral("a b Caf 1 "));
}

// Follows one field from valid to invalid and back. "1,5" reads as 1.5, a second mark makes it
// invalid with no value, and Backspace restores it without the field having to lose focus.
void TestInputFormatters::typedIntoCurrencyField()
{
    VTextFieldCurrency field;
    field.show();
    QTest::keyClicks(&field, "1,5");
    QCOMPARE(field.text(), QStringLiteral("1,5"));
    QCOMPARE(field.value(), std::optional<double>(1.5));
    QVERIFY(!field.isInvalid());
    QTest::keyClicks(&field, ".");
    QCOMPARE(field.text(), QStringLiteral("1,5."));
    QVERIFY(field.isInvalid());
    QCOMPARE(field.value(), std::nullopt);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QVERIFY(!field.isInvalid());
    // A blank dropped between two characters leaves the caret where it was.
    field.setCursorPosition(1);
    QTest::keyClicks(&field, " ");
    QCOMPARE(field.text(), QStringLiteral("1,5"));
    QCOMPARE(field.cursorPosition(), 1);

    // The password field differs: a blank typed at 1 is dropped too, but the caret ends at 2, as
    // in the "space between" row of password_data().
    VPasswordTextField password(true);
    password.show();
    QTest::keyClicks(&password, "ab");
    password.setCursorPosition(1);
    QTest::keyClicks(&password, " ");
    QCOMPARE(password.text(), QStringLiteral("ab"));
    QCOMPARE(password.cursorPosition(), 2);
}

// Text set by the program is left as it is; only edits made by the person are formatted. Code that
// calls setText() must therefore pass the text it wants shown, since neither blanks nor a
// malformed amount are corrected.
void TestInputFormatters::programTextIsNotFormatted()
{
    VTextField field;
    field.setText(QStringLiteral("  #raw  "));
    QCOMPARE(field.text(), QStringLiteral("  #raw  "));
    VTextFieldCurrency amount;
    amount.setText(QStringLiteral("1-2"));
    QCOMPARE(amount.text(), QStringLiteral("1-2"));
}

void TestInputFormatters::readTyped_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TypedNumberFault>("fault");
    QTest::addColumn<double>("value");
    using F = TypedNumberFault;
    const F none = F::none;
    // These texts must read the same in both shops, because none of them contains a valid
    // grouping: a single comma or full stop is then the decimal mark.
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(locale + QStringLiteral(": ") + name));
        };
        row("12,50") << locale << "money"
                     << "12,50" << none << 12.5;
        row("12.50") << locale << "money"
                     << "12.50" << none << 12.5;
        row("12,") << locale << "money"
                   << "12," << none << 12.0;
        row(",5") << locale << "money"
                  << ",5" << none << 0.5;
        // The minus is well formed, so the fault is the range and not the text. The signed range
        // in the next row takes the same text.
        row("-2") << locale << "money"
                  << "-2" << F::belowMinimum << 0.0;
        row("-2 signed") << locale << "signed"
                         << "-2" << none << -2.0;
        row("abc") << locale << "money"
                   << "abc" << F::notANumber << 0.0;
        row("1e5") << locale << "money"
                   << "1e5" << F::notANumber << 0.0;
        row("99999999999") << locale << "money"
                           << "99999999999" << F::aboveMaximum << 0.0;
        // A scanner types into whichever field has the focus; the upper limit keeps a barcode from
        // becoming a price.
        row("scanned barcode") << locale << "money"
                               << "6001234000011" << F::aboveMaximum << 0.0;
        // Blanks alone count as empty, which has its own fault so that an untouched field can be
        // told from a wrong one.
        row("empty") << locale << "money"
                     << "  " << F::empty << 0.0;
        row("lone minus") << locale << "money"
                          << "-" << F::notANumber << 0.0;
        row("lone mark") << locale << "money"
                         << "," << F::notANumber << 0.0;
        row("two decimal marks") << locale << "money"
                                 << "1.5." << F::notANumber << 0.0;
        row("mark then other mark") << locale << "money"
                                    << "1,.5" << F::notANumber << 0.0;
        row("3,5 counted") << locale << "quantity"
                           << "3,5" << none << 3.5;
        row("0,5 of a component") << locale << "quantity"
                                  << "0,5" << none << 0.5;
        // Zeros at the end add no precision, so they do not count towards the limit on decimals;
        // "2.456" further down does exceed it.
        row("trailing zeros") << locale << "money"
                              << "7.5000" << none << 7.5;
        row("plus sign") << locale << "money"
                         << "+4" << none << 4.0;
        row("blanks around") << locale << "money"
                             << " 7 " << none << 7.0;
    }
    // The shop's grouping is understood; any other is refused, never read as a decimal mark.
    QTest::newRow("de: 1.234,56") << "de"
                                  << "money"
                                  << "1.234,56" << none << 1234.56;
    QTest::newRow("en: 1.234,56") << "en"
                                  << "money"
                                  << "1.234,56" << F::notANumber << 0.0;
    QTest::newRow("en: 1,234.56") << "en"
                                  << "money"
                                  << "1,234.56" << none << 1234.56;
    QTest::newRow("de: 1,234.56") << "de"
                                  << "money"
                                  << "1,234.56" << F::notANumber << 0.0;
    // A mark that occurs twice can only be grouping, so this is accepted where the full stop
    // groups and refused in the English row that follows.
    QTest::newRow("de: 1.234.567") << "de"
                                   << "money"
                                   << "1.234.567" << none << 1234567.0;
    QTest::newRow("en: 1.234.567") << "en"
                                   << "money"
                                   << "1.234.567" << F::notANumber << 0.0;
    QTest::newRow("en: three decimals of money") << "en"
                                                 << "money"
                                                 << "2.456" << F::tooManyDecimals << 0.0;
    QTest::newRow("de: three decimals of money") << "de"
                                                 << "money"
                                                 << "2,456" << F::tooManyDecimals << 0.0;
    // Exactly three digits follow the full stop, which is a valid German group, so the text means
    // 2456. The English row reads the same text as a decimal and refuses it for having three
    // places.
    QTest::newRow("de: 2.456 is grouped") << "de"
                                          << "money"
                                          << "2.456" << none << 2456.0;
    QTest::newRow("de: 1.234 is grouped") << "de"
                                          << "quantity"
                                          << "1.234" << none << 1234.0;
    // A quantity may have three decimals, where money may not.
    QTest::newRow("en: 1.234 is a decimal") << "en"
                                            << "quantity"
                                            << "1.234" << none << 1.234;
    // Two digits cannot be a group, so the full stop is taken as the decimal mark even in the
    // German shop.
    QTest::newRow("de: 12.34 is a decimal") << "de"
                                            << "money"
                                            << "12.34" << none << 12.34;
    // The comma is the decimal mark here, which leaves the full stop as grouping, and a group of
    // two digits is refused.
    QTest::newRow("de: badly grouped") << "de"
                                       << "money"
                                       << "12.34,5" << F::notANumber << 0.0;
    QTest::newRow("en: badly grouped") << "en"
                                       << "money"
                                       << "1,23,456.00" << F::notANumber << 0.0;
    // The grouping character is the narrow no-break space, U+202F, which French number formats
    // use.
    QTest::newRow("fr: 1 234,56") << "fr"
                                  << "money" << QString::fromUtf8("1\u202F234,56") << none << 1234.56;
    QTest::newRow("en: 1 234,56") << "en"
                                  << "money"
                                  << "1 234,56" << F::notANumber << 0.0;
    // Digits of other scripts are refused, even though Unicode classes them as decimal digits.
    QTest::newRow("Arabic-Indic digits") << "en"
                                         << "money" << QString::fromUtf8("\u0661\u0662") << F::notANumber << 0.0;
}

// The fault and ok() must agree. The value is compared only when there is one, so the zeros in the
// faulty rows mean nothing.
void TestInputFormatters::readTyped()
{
    QFETCH(QString, locale);
    QFETCH(QString, range);
    QFETCH(QString, text);
    QFETCH(TypedNumberFault, fault);
    const TypedNumber read = readTypedNumber(text, rangeNamed(range), shopLocale(locale));
    QCOMPARE(read.fault, fault);
    QCOMPARE(read.ok(), fault == TypedNumberFault::none);
    if (read.ok())
        QTEST(*read.value, "value");
}

// Builds 20 rows for each of the five fields: eight texts in both locales, then four with
// grouping. The value column counts only in rows that are not invalid.
void TestInputFormatters::typedIntoNumberFields_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byTab");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<double>("value");
    const QStringList fields {QStringLiteral("price"), QStringLiteral("discount"), QStringLiteral("markup"),
        QStringLiteral("count"), QStringLiteral("counted")};
    for (const QString& field : fields) {
        // The price, discount and counted-cash fields write two decimals when left; the count and
        // the markup keep the text.
        const bool twoDecimals = field == QLatin1String("price") || field == QLatin1String("discount");
        // Picks the text expected after leaving: the first argument for price and discount, the
        // second for the other three fields. For "12," that is "12.00" or the unchanged "12,".
        const auto shownAs
            = [&](const char* left, const char* kept) { return QString::fromUtf8(twoDecimals ? left : kept); };
        // Discount and markup accept a negative number; in the other fields "-2" is invalid and
        // stays as typed.
        const bool signedField = field == QLatin1String("discount") || field == QLatin1String("markup");
        const auto row = [&](const char* locale, const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2: %3").arg(locale, field, name)));
        };
        for (const char* locale : {"en", "de"}) {
            // English rows leave by Tab and German ones by a click, so both ways are covered
            // without doubling the rows. The string_view compares the characters; comparing the
            // two pointers would not.
            const bool byTab = std::string_view(locale) == "en";
            row(locale, "12,50") << locale << field << "12,50" << byTab << shownAs("12.50", "12,50") << false << 12.5;
            row(locale, "12.50") << locale << field << "12.50" << byTab << shownAs("12.50", "12.50") << false << 12.5;
            row(locale, "12,") << locale << field << "12," << byTab << shownAs("12.00", "12,") << false << 12.0;
            row(locale, ",5") << locale << field << ",5" << byTab << shownAs("0.50", ",5") << false << 0.5;
            row(locale, "-2") << locale << field << "-2" << byTab << shownAs(signedField ? "-2.00" : "-2", "-2")
                              << !signedField << -2.0;
            row(locale, "abc") << locale << field << "abc" << byTab << "abc" << true << 0.0;
            row(locale, "1e5") << locale << field << "1e5" << byTab << "1e5" << true << 0.0;
            row(locale, "99999999999") << locale << field << "99999999999" << byTab << "99999999999" << true << 0.0;
        }
        // A percentage of 1234.56 is out of the discount's range: shown invalid, as typed.
        const bool percent = field == QLatin1String("discount");
        row("de", "1.234,56") << "de" << field << "1.234,56" << false
                              << (percent ? QStringLiteral("1.234,56") : shownAs("1234.56", "1.234,56")) << percent
                              << 1234.56;
        // The English shop refuses this grouping in all five fields, so the text stays untouched
        // and no value is read.
        row("en", "1.234,56") << "en" << field << "1.234,56" << true << "1.234,56" << true << 0.0;
        row("en", "1,234.56") << "en" << field << "1,234.56" << true
                              << (percent ? QStringLiteral("1,234.56") : shownAs("1234.56", "1,234.56")) << percent
                              << 1234.56;
        row("de", "1,234.56") << "de" << field << "1,234.56" << false << "1,234.56" << true << 0.0;
    }
}

void TestInputFormatters::typedIntoNumberFields()
{
    QFETCH(QString, locale);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, byTab);
    QFETCH(bool, invalid);
    // A default-constructed QLocale holds the current default. The guard below puts it back even
    // when a failed check returns early, so that later tests do not run in the German locale.
    const QLocale before;
    QLocale::setDefault(shopLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });

    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    QLineEdit* edit = nullptr;
    // The five fields have different types and the checks need only their number, so each branch
    // stores its own way of reading it.
    std::function<std::optional<double>()> value;
    QStringList submitted;
    if (field == QLatin1String("price")) {
        auto* f = new VTextFieldCurrency({.hintText = QStringLiteral("0.00")});
        value = [f] { return f->value(); };
        edit = f;
    } else if (field == QLatin1String("discount")) {
        // In percentage mode the range is what makes 1234.56 invalid for the discount.
        auto* f = new VTextFieldValueDiscount({.initialMode = DiscountMode::percentage});
        value = [f] { return f->value(); };
        edit = f;
    } else if (field == QLatin1String("markup")) {
        auto* f = new VTextFieldDiscount(QStringLiteral("0"));
        value = [f] { return f->value(); };
        edit = f;
    } else if (field == QLatin1String("count")) {
        auto* f
            = new VTextFieldQty({.hintText = QStringLiteral("Enter Qty..."), .number = TypedNumberRange::quantity()});
        value = [f] { return f->value(); };
        edit = f;
    } else {
        // Besides showing its number, this field reports the text to a callback, and the last
        // check compares what was collected.
        auto* f = new VTextFieldCurrencyCashup([&](const QString& text) { submitted << text; });
        value = [f] { return vFieldNumber(f); };
        edit = f;
    }
    // Gives the focus somewhere to go. The layout hands both widgets to the form, which owns and
    // deletes them.
    auto* other = new QLineEdit;
    layout->addWidget(other);
    layout->addWidget(edit);
    layout->addStretch();
    form.resize(400, 300);
    QVERIFY(person::show(&form));
    QVERIFY(person::typeInto(edit, typed));
    // Shown invalid at once, before the person leaves.
    QCOMPARE(edit->property("invalid").toBool(), invalid);
    // The counted field's reminder toast lies over the form: the cashier leaves it by Tab.
    if (field == QLatin1String("counted"))
        byTab = true;
    QVERIFY(byTab ? person::leaveByTab() : person::leaveByClick(other));
    // The focus may move only after further events are handled, so this waits for it before the
    // text is read.
    QTRY_VERIFY(!edit->hasFocus());
    QTEST(edit->text(), "shown");
    QCOMPARE(edit->property("invalid").toBool(), invalid);
    // The tooltip is present exactly when the field is invalid, so the person can find out why.
    QCOMPARE(edit->toolTip().isEmpty(), !invalid);
    const std::optional<double> read = value();
    QCOMPARE(read.has_value(), !invalid);
    if (!invalid)
        QTEST(*read, "value");
    // The callback gets the raw text exactly once, in invalid rows as well: "abc" is handed over
    // as "abc".
    if (field == QLatin1String("counted"))
        QCOMPARE(submitted, QStringList {typed});
}

// Typed amounts agree with whole cents: any amount typed with a comma or a point, grouped the
// shop's way or not, reads back as the cents it was made from.
void TestInputFormatters::readTypedAgreesWithCents()
{
    // The fixed seed repeats the same 5000 amounts on each run, so a failure can be reproduced.
    QRandomGenerator random(73);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    for (int i = 0; i < 5000; ++i) {
        // The bound is exclusive, so the largest amount is 99999999.98, which has to lie within
        // the money range.
        const qint64 cents = random.bounded(qint64(9'999'999'999));
        const QString whole = QString::number(cents / 100);
        // Pads to two digits: 5 cents become "0" and "05", where "0.5" would mean 50 cents.
        const QString fraction = QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
        const bool grouped = random.bounded(2) == 1;
        const bool german = random.bounded(2) == 1;
        // Separators go in from the right, so the places still to come do not shift: "1234567"
        // becomes "1234,567" and then "1,234,567". Stopping above zero keeps a six-digit number
        // from starting with a separator.
        QString digits = whole;
        if (grouped)
            for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
                digits.insert(at, german ? QLatin1Char('.') : QLatin1Char(','));
        const QString text = digits + (german ? QLatin1Char(',') : QLatin1Char('.')) + fraction;
        const TypedNumber read = readTypedNumber(text, TypedNumberRange::money(), german ? de : en);
        QVERIFY2(read.ok(), qPrintable(text));
        // The product can fall just short of a whole number, as 0.29 * 100 does, so it is rounded
        // and not cut off.
        QCOMPARE(std::llround(*read.value * 100), cents);
        // The other shop refuses a grouped text rather than read another number from it.
        const TypedNumber other = readTypedNumber(text, TypedNumberRange::money(), german ? en : de);
        // A number of up to three digits has no separator even when grouping was chosen, so the
        // other shop has to read it. In that branch a missing value becomes -1, which gives -100
        // and can never equal the cents.
        if (grouped && whole.size() > 3)
            QVERIFY2(!other.ok(), qPrintable(text));
        else
            QCOMPARE(std::llround(other.value.value_or(-1) * 100), cents);
    }
}

// Starts a full widget application, which the fields shown here need, unlike a test of plain data.
QTEST_MAIN(TestInputFormatters)
#include "test_input_formatters.moc"
