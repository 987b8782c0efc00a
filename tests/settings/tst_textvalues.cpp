/*
 * Checks the text-to-value conversions of the settings code in two runs: first in the C locale,
 * then with the C library switched to a locale whose decimal separator is a comma. Booleans,
 * numbers and colours are read from stored texts; numbers also go back to text and must read back
 * exactly; out-of-range values are clamped to int, float or 24-bit colour. main runs the whole
 * test object once, builds the comma locale with localedef, and runs it again, adding both runs'
 * failures.
 */
#include "RgbText.h"
#include "settings/TextValues.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <cstdlib>

class TestTextValues : public QObject
{
    Q_OBJECT

private slots:
    void textToBoolean_data();
    void textToBoolean();
    void textToNumber_data();
    void textToNumber();
    void colourText_data();
    void colourText();
    void colourRoundTrip();
    void numbersRoundTrip_data();
    void numbersRoundTrip();
    void outOfRangeNumbersAreClamped_data();
    void outOfRangeNumbersAreClamped();
};

void TestTextValues::textToBoolean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // Known words in any letter case.
    QTest::newRow("Yes") << "Yes" << true;
    QTest::newRow("SI") << "SI" << true;
    QTest::newRow("s-grave") << QString::fromUtf8("S\xc3\x8c") << true;
    QTest::newRow("Vero") << "Vero" << true;
    QTest::newRow("enabled") << "enabled" << true;
    QTest::newRow("ON") << "ON" << true;
    QTest::newRow("True") << "True" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("no") << "no" << false;
    QTest::newRow("Falso") << "Falso" << false;
    QTest::newRow("DISABLED") << "DISABLED" << false;
    QTest::newRow("off") << "off" << false;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("0") << "0" << false;
    // Anything else: a non-zero number is true.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("3") << "3" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("0.5") << "0.5" << true;
    QTest::newRow("abc") << "abc" << false;
    QTest::newRow("maybe") << "maybe" << false;
    // A blank before a number is skipped by the number scan, so " 1" is true, while the words must
    // match the whole untrimmed text, so " yes" and "true " are false.
    QTest::newRow("leading blank 1") << " 1" << true;
    QTest::newRow("leading blank yes") << " yes" << false;
    QTest::newRow("trailing blank true") << "true " << false;
    QTest::newRow("hex") << "&H10" << true;
    // The scan stops at the comma and reads 0, so false, whatever the current locale's decimal
    // separator is.
    QTest::newRow("zero fraction") << "0,5" << false;
}

void TestTextValues::textToBoolean()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(TextToBoolean(text), expected);
}

void TestTextValues::textToNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("integer") << "42" << 42.0;
    QTest::newRow("decimal") << "33.5" << 33.5;
    QTest::newRow("comma ends the number") << "33,5" << 33.0;
    QTest::newRow("font size with comma") << "8,25" << 8.0;
    // Spaces, tabs and line feeds are skipped anywhere, so " 1 2 . 5" scans as 12.5; a carriage
    // return is not, so "\r5" gives 0.
    QTest::newRow("blanks anywhere") << " 1 2 . 5" << 12.5;
    QTest::newRow("tabs and line feeds") << "\t1\n0" << 10.0;
    QTest::newRow("sign") << "-7" << -7.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("exponent") << "1.5E2" << 150.0;
    QTest::newRow("negative exponent") << "25e-1" << 2.5;
    QTest::newRow("bare exponent letter") << "3e" << 3.0;
    QTest::newRow("stops at letter") << "12abc" << 12.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("lone dot") << "." << 0.0;
    QTest::newRow("leading dot") << ".5" << 0.5;
    QTest::newRow("hex long") << "&HFF&" << 255.0;
    QTest::newRow("hex 8000 long") << "&H8000&" << 32768.0;
    // Without the closing & the digits form a signed 16-bit value, so 0x8000 gives -32768; with
    // the & it stays 32768.
    QTest::newRow("hex 8000 short is 16-bit") << "&H8000" << -32768.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    QTest::newRow("hex blue") << "&HFF0000&" << 16711680.0;
    QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
    QTest::newRow("carriage return is not skipped") << "\r5" << 0.0;
    QTest::newRow("fraction") << "8.25" << 8.25;
    QTest::newRow("fraction with exponent") << "1.5e2" << 150.0;
    // D serves as an exponent letter like E: 2.5 times 10 to the power 1 is 25.
    QTest::newRow("fraction with D exponent") << "2.5D1" << 25.0;
    QTest::newRow("negative fraction") << "-0.125" << -0.125;
    // The result is HUGE_VAL for too large a value and 0 for too small a value.
    QTest::newRow("overflow") << "1e400" << HUGE_VAL;
    QTest::newRow("underflow") << "1e-400" << 0.0;
}

void TestTextValues::textToNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(TextToNumber(text), expected);
}

void TestTextValues::colourText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("red") << "&HFF&" << 255 << 0 << 0;
    QTest::newRow("white") << "&HFFFFFF&" << 255 << 255 << 255;
    QTest::newRow("blue") << "&HFF0000&" << 0 << 0 << 255;
    QTest::newRow("dark green") << "&H8000&" << 0 << 128 << 0;
    QTest::newRow("black") << "&H0&" << 0 << 0 << 0;
    QTest::newRow("olive") << "&H8080&" << 128 << 128 << 0;
    // In the text the low byte is red, the next green and the high byte blue: "&H30201&" gives red
    // 1, green 2, blue 3.
    QTest::newRow("three values") << "&H30201&" << 1 << 2 << 3;
}

void TestTextValues::colourText()
{
    QFETCH(QString, text);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const Rgb colour(red, green, blue);
    QCOMPARE(ColorToText(ColorFromRgb(colour)), text);
    const Rgb read = RgbFromValue(ColorFromText(text, 0x123456));
    QCOMPARE(read, colour);
    QCOMPARE(read.red(), red);
    QCOMPARE(read.green(), green);
    QCOMPARE(read.blue(), blue);
    // value() packs the colour with red in the high byte, the reverse of the text order: red 1,
    // green 2, blue 3 give 0x010203.
    QCOMPARE(read.value(), (quint32(red) << 16) | (quint32(green) << 8) | quint32(blue));
}

void TestTextValues::colourRoundTrip()
{
    // An empty text keeps the default; a decimal number is accepted.
    QCOMPARE(ColorFromText(QString(), 0x123456u), 0x123456u);
    QCOMPARE(ColorFromText(QStringLiteral("32768"), 0u), 32768u);
    QCOMPARE(ColorFromText(QStringLiteral("&H8000&"), 0u), 32768u);
}

void TestTextValues::numbersRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << 1440.0;
    QTest::newRow("percent") << 33.5;
    QTest::newRow("font size") << 8.25;
    QTest::newRow("negative") << -0.125;
    QTest::newRow("large") << 12345678.5;
    QTest::newRow("tiny") << 1.5e-7;
}

void TestTextValues::numbersRoundTrip()
{
    QFETCH(double, value);
    const QString text = NumberToText(value);
    // The text must carry a dot, never a comma, even in the second run with the comma locale, and
    // it must scan back to the very same double.
    QVERIFY2(!text.contains(u','), qPrintable(text));
    QCOMPARE(TextToNumber(text), value);
}

void TestTextValues::outOfRangeNumbersAreClamped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<float>("asFloat");
    QTest::newRow("1e30") << "1e30" << INT_MAX << 1e30f;
    QTest::newRow("-1e30") << "-1e30" << INT_MIN << -1e30f;
    QTest::newRow("1e300") << "1e300" << INT_MAX << std::numeric_limits<float>::max();
    QTest::newRow("-1e400") << "-1e400" << INT_MIN << -std::numeric_limits<float>::max();
    // The fraction is cut toward zero: -1234.75 gives -1234, not -1235.
    QTest::newRow("in range") << "-1234.75" << -1234 << -1234.75f;
}

void TestTextValues::outOfRangeNumbersAreClamped()
{
    QFETCH(QString, text);
    QFETCH(int, asInt);
    QFETCH(float, asFloat);
    QCOMPARE(NumberToInt(TextToNumber(text)), asInt);
    QCOMPARE(NumberToFloat(TextToNumber(text)), asFloat);
    // A NaN gives 0 as an int.
    QCOMPARE(NumberToInt(std::nan("")), 0);
    // A colour far out of range is still 24 bits.
    QCOMPARE(ColorFromText(text, 0u) & ~0xFFFFFFu, 0u);
}

namespace {

// Switches the process to a locale whose decimal separator is ",",
// generated from the system's locale sources into `dir` (no root needed).
bool useDecimalCommaLocale(const QString &dir)
{
    // localedef compiles the locale sources into a folder named after the locale inside dir; a
    // non-zero exit code, or a failure to start it, ends the attempt.
    const QString name = QStringLiteral("de_DE.UTF-8");
    const int rc = QProcess::execute(QStringLiteral("localedef"),
                                     {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                      QStringLiteral("UTF-8"), dir + u'/' + name});
    if (rc != 0)
        return false;
    // LOCPATH makes the C library look for locales in dir, so setlocale can find the one just
    // built without a system-wide install.
    qputenv("LOCPATH", QFile::encodeName(dir));
    // setlocale returns null when the locale can't be loaded.
    if (!std::setlocale(LC_ALL, name.toLatin1().constData()))
        return false;
    // The check confirms the separator is really a comma, since the whole second run depends on
    // it.
    return std::localeconv()->decimal_point == std::string(",");
}

} // namespace

// Every case runs twice: in the C locale and in a decimal-comma locale,
// since stored texts read the same in both.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestTextValues test;
    // First run, still in the C locale.
    int failures = QTest::qExec(&test, argc, argv);
    QTemporaryDir dir;
    // If the comma locale can't be built, the run ends with one failure added instead of quietly
    // skipping the second pass.
    if (!dir.isValid() || !useDecimalCommaLocale(dir.path())) {
        std::fprintf(stderr, "FAIL: cannot make a de_DE.UTF-8 locale with localedef (package locales)\n");
        return failures + 1;
    }
    // Second run: the same rows must pass with the comma locale active in the C library.
    failures += QTest::qExec(&test, argc, argv);
    return failures;
}
#include "tst_textvalues.moc"
