/*
 * Table-driven checks of how stored setting texts become values: words and numbers to booleans, a
 * lenient scan of text to a double, and colours to and from hexadecimal text. Each _data slot
 * fills rows that QtTest feeds one at a time to the slot of the same name without the suffix,
 * which makes a single call and compares its result.
 */
#include "platform/TextValues.h"

#include <QTest>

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
};

void TestTextValues::textToBoolean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // Known words in any letter case.
    QTest::newRow("Yes") << "Yes" << true;
    QTest::newRow("SI") << "SI" << true;
    // The text is built from UTF-8 bytes, so the accented capital arrives intact and the
    // letter-case-free match has to cover letters beyond ASCII.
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
    // A leading blank is skipped when the text is scanned as a number, so " 1" reads as 1; the
    // words match only as whole untrimmed texts, so " yes" and "true " are false.
    QTest::newRow("leading blank 1") << " 1" << true;
    QTest::newRow("leading blank yes") << " yes" << false;
    QTest::newRow("trailing blank true") << "true " << false;
    // "&H10" scans as hexadecimal 16, which is non-zero, so true; "0,5" stops at the comma and
    // scans as 0, so false.
    QTest::newRow("hex") << "&H10" << true;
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
    // Spaces, tabs and line feeds are skipped wherever they fall, so " 1 2 . 5" scans as 12.5.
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
    // Without the closing & the digits form a signed 16-bit value, so 0x8000 becomes -32768; with
    // the & it stays 32768.
    QTest::newRow("hex 8000 short is 16-bit") << "&H8000" << -32768.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    QTest::newRow("hex blue") << "&HFF0000&" << 16711680.0;
    QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
    // A carriage return is not among the skipped blanks, so the scan stops at once and gives 0.
    QTest::newRow("carriage return is not skipped") << "\r5" << 0.0;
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
    QTest::addColumn<QColor>("colour");
    QTest::newRow("red") << "&HFF&" << QColor(255, 0, 0);
    QTest::newRow("white") << "&HFFFFFF&" << QColor(255, 255, 255);
    QTest::newRow("blue") << "&HFF0000&" << QColor(0, 0, 255);
    QTest::newRow("dark green") << "&H8000&" << QColor(0, 128, 0);
    QTest::newRow("black") << "&H0&" << QColor(0, 0, 0);
    QTest::newRow("olive") << "&H8080&" << QColor(128, 128, 0);
}

void TestTextValues::colourText()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    // The rows put red in the low byte and blue in the high one, so "&HFF0000&" is blue; 0x123456
    // is a default that no row should get back.
    QCOMPARE(ColorToText(ColorFromQColor(colour)), text);
    QCOMPARE(QColorFromValue(ColorFromText(text, 0x123456)), colour);
}

void TestTextValues::colourRoundTrip()
{
    // An empty text keeps the default; a decimal number is accepted.
    QCOMPARE(ColorFromText(QString(), 0x123456u), 0x123456u);
    // The decimal 32768 and the hexadecimal "&H8000&" give the same value.
    QCOMPARE(ColorFromText(QStringLiteral("32768"), 0u), 32768u);
    QCOMPARE(ColorFromText(QStringLiteral("&H8000&"), 0u), 32768u);
}

QTEST_GUILESS_MAIN(TestTextValues)
#include "tst_textvalues.moc"
