/*
 * Opens the store's SQLite database directly and collects the rowid and state blob of every pair
 * whose path on the chosen side ends in pathEnd. It then rewrites that side's volume and
 * mount-point fields in each blob and writes the blob back by rowid. A failing QCOMPARE or QVERIFY
 * returns from the function at once.
 */
#include "RecordEdits.h"

#include "files/PathCodec.h"
#include "files/Volumes.h"

#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

#include <vector>

void RecordOnAnotherDisk(const QString &store, const QByteArray &pathEnd, bool sourceSide, quint64 mountPoint)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(PathToBytes(store).constData(), &db), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, sourceSide ? "SELECT rowid, source, state FROM pairs" : "SELECT rowid, target, state FROM pairs",
                                -1, &q, nullptr),
             SQLITE_OK);
    // Rows are gathered first and updated only after the select is finalized, so no update runs
    // while the select is still stepping.
    std::vector<std::pair<qint64, QByteArray>> rows;
    while (sqlite3_step(q) == SQLITE_ROW) {
        const QByteArray path(static_cast<const char *>(sqlite3_column_blob(q, 1)), sqlite3_column_bytes(q, 1));
        if (path.endsWith(pathEnd))
            rows.emplace_back(sqlite3_column_int64(q, 0),
                              QByteArray(static_cast<const char *>(sqlite3_column_blob(q, 2)), sqlite3_column_bytes(q, 2)));
    }
    sqlite3_finalize(q);
    QVERIFY(!rows.empty());
    for (auto &[row, bytes] : rows) {
        QCOMPARE(bytes.size(), 12 * 8);
        // Each side: size, time, volume, inode, mount point; then when, and the hash.
        const int side = sourceSide ? 0 : 5 * 8;
        // The side starts at byte 0 for the source and 40 for the target, so the volume is written
        // at side+16 and the mount point at side+32 (bytes 56 and 72 for a target).
        qToLittleEndian<qint64>(qint64(VolumeIdBit | 0x5eed), bytes.data() + side + 16);
        qToLittleEndian<qint64>(qint64(mountPoint), bytes.data() + side + 32);
        QCOMPARE(sqlite3_prepare_v2(db, "UPDATE pairs SET state = ? WHERE rowid = ?", -1, &q, nullptr), SQLITE_OK);
        // SQLITE_STATIC fits here because bytes stays alive until the step below has run.
        sqlite3_bind_blob(q, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        sqlite3_bind_int64(q, 2, row);
        QCOMPARE(sqlite3_step(q), SQLITE_DONE);
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
}
