#include "record/LargeTable.h"

#include <QTest>

#include <cstdint>
#include <string>

class TestLargeTable : public QObject
{
    Q_OBJECT
private slots:
    void tableKeepsItsElementsAsItGrows_data();
    void tableKeepsItsElementsAsItGrows();
    void textAppendedAcrossTheThreshold();
    void releasedTailLeavesTheKeptElements();
};

namespace {

uint64_t pattern(size_t i)
{
    return uint64_t(i) * 0x9E3779B97F4A7C15ull + 1;
}

bool onHugePageBoundary(const void *p)
{
    return (uintptr_t(p) & ((uintptr_t(2) << 20) - 1)) == 0;
}

} // namespace

void TestLargeTable::tableKeepsItsElementsAsItGrows_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<bool>("reserved");
    const qsizetype perHugePage = (qsizetype(2) << 20) / qsizetype(sizeof(uint64_t));
    QTest::newRow("a few") << qsizetype(5) << false;
    QTest::newRow("just below 2 MiB, reserved") << perHugePage - 1 << true;
    QTest::newRow("exactly 2 MiB, reserved") << perHugePage << true;
    QTest::newRow("one past 2 MiB, reserved") << perHugePage + 1 << true;
    QTest::newRow("grown through 2 MiB by doubling") << 3 * perHugePage + 17 << false;
    QTest::newRow("an odd size, reserved") << 5 * perHugePage / 2 + 333 << true;
}

// Every size, from the heap or mapped: the elements survive each move to a
// larger table, and a mapped table starts where a huge page can back it.
void TestLargeTable::tableKeepsItsElementsAsItGrows()
{
    QFETCH(qsizetype, count);
    QFETCH(bool, reserved);
    LargeVector<uint64_t> table;
    if (reserved)
        table.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        table.push_back(pattern(size_t(i)));
    QCOMPARE(qsizetype(table.size()), count);
    for (qsizetype i = 0; i < count; ++i) {
        if (table[size_t(i)] != pattern(size_t(i)))
            QFAIL(qPrintable(QStringLiteral("element %1 changed").arg(i)));
    }
#ifdef __linux__
    if (table.capacity() * sizeof(uint64_t) >= LargeTableAllocator<char>::Huge)
        QVERIFY(onHugePageBoundary(table.data()));
#endif
    // A copy is a table of its own.
    LargeVector<uint64_t> copy = table;
    table.assign(table.size(), 0);
    QCOMPARE(copy.back(), pattern(size_t(count - 1)));
    QCOMPARE(copy.front(), pattern(0));
}

void TestLargeTable::textAppendedAcrossTheThreshold()
{
    LargeBytes text;
    std::string expected;
    for (int i = 0; expected.size() < 3 * LargeTableAllocator<char>::Huge; ++i) {
        const std::string piece = "/home/user/folder" + std::to_string(i % 977) + "/file" + std::to_string(i) + ".txt";
        text.append(piece.data(), piece.size());
        expected += piece;
    }
    QCOMPARE(text.size(), expected.size());
    QVERIFY(std::string_view(text.data(), text.size()) == expected);
}

// The pages past the kept elements go back to the system; the kept ones,
// and the table's room to grow again, stay as they were.
void TestLargeTable::releasedTailLeavesTheKeptElements()
{
    std::vector<uint64_t> table(size_t(1) << 19);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = pattern(i);
    table.resize(1000);
    ReleaseUnused(table);
    for (size_t i = 0; i < table.size(); ++i)
        QCOMPARE(table[i], pattern(i));
    table.resize(size_t(1) << 19, 7);
    QCOMPARE(table[999], pattern(999));
    QCOMPARE(table[1000], uint64_t(7));
    QCOMPARE(table.back(), uint64_t(7));
}

QTEST_APPLESS_MAIN(TestLargeTable)
#include "tst_largetable.moc"
