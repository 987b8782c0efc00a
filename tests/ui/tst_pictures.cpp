/*
 * Checks the small pictures the lists name and the window draws. Each drawn picture is a 14 by 14
 * image found through PictureImage, and GridView paints these into the cells and header sections
 * of a GridModel. The tests grab the shown widget's viewport as an image and use shows() to look
 * for the expected colours inside a cell's or section's rectangle. Views are resized and waited on
 * until exposed before grabbing, so the grab holds painted pixels.
 */
#include "grid/GridModel.h"
#include "synclist/SyncLists.h"
#include "ui/GridView.h"
#include "ui/Pictures.h"

#include <QHeaderView>
#include <QImage>
#include <QTest>

#include <functional>

namespace {

// Whether any pixel of `rect` in `image` is of the colour `is` looks for.
bool shows(const QImage &image, const QRect &rect, const std::function<bool(const QColor &)> &is)
{
    // The rectangle is clipped to the image first, so no pixel beyond its edges is read. An empty
    // intersection runs no loop and gives false.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (is(image.pixelColor(x, y)))
                return true;
    return false;
}

bool shows(const QImage &image, const QRect &rect, const QColor &color)
{
    // Only an exact match counts, so smoothed edges in a nearby shade do not.
    return shows(image, rect, [&](const QColor &c) { return c == color; });
}

} // namespace

// The lists name their pictures; the window draws them, in the cells and
// in the header row.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void drawnPictures_data();
    void drawnPictures();
    void aPictureTheWindowDoesNotKnowIsNotDrawn();
    void cellsShowTheirPicturesAndColours();
    void headerShowsItsPictures();
};

void TestPictures::drawnPictures_data()
{
    // Pictures are passed as the functions that make them, so drawnPictures can call the same
    // function twice and compare the two results by identity.
    QTest::addColumn<std::function<Picture()>>("picture");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("color");
    const QColor border(64, 64, 64), black(Qt::black), white(Qt::white);
    // The tick runs through (6, 10); the box's border is grey.
    QTest::newRow("checked: ticked") << std::function(CheckedPicture) << QPoint(6, 10) << black;
    // The grey 64, 64, 64 border reaches the corner pixel 0, 0 of the checked box and the far
    // corner 13, 13 of the unchecked one.
    QTest::newRow("checked: border") << std::function(CheckedPicture) << QPoint(0, 0) << border;
    QTest::newRow("unchecked: empty") << std::function(UncheckedPicture) << QPoint(6, 10) << white;
    QTest::newRow("unchecked: border") << std::function(UncheckedPicture) << QPoint(13, 13) << border;
    QTest::newRow("header tick: white ground") << std::function(HeaderTickPicture) << QPoint(0, 0) << white;
    QTest::newRow("red square") << std::function(RedSquarePicture) << QPoint(7, 7) << QColor(255, 0, 0);
    QTest::newRow("yellow square") << std::function(YellowSquarePicture) << QPoint(13, 0) << QColor(255, 255, 0);
}

void TestPictures::drawnPictures()
{
    QFETCH(std::function<Picture()>, picture);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, color);
    // A null pointer would mean the window does not draw this picture.
    const QImage *image = PictureImage(picture());
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(14, 14));
    QCOMPARE(image->pixelColor(pixel), color);
    // The same picture is the same image every time.
    QCOMPARE(PictureImage(picture()), image);
}

void TestPictures::aPictureTheWindowDoesNotKnowIsNotDrawn()
{
    // A copy holds the same value at another address and still finds no image. So lookup goes by
    // the key the picture functions return, not by its contents.
    const PictureKey copy = *CheckedPicture();
    QVERIFY(!PictureImage(&copy));
    QVERIFY(!PictureImage(nullptr));
}

void TestPictures::cellsShowTheirPicturesAndColours()
{
    GridModel g(10);
    g.AddItem(QStringLiteral("\t\t\tfolder"));
    g.AddItem(QStringLiteral("\t\t\tfolder"));
    // Rows count from 1 here: cell() below maps row r to model row r - 1.
    g.SetPictureAt(1, SourceCol::Check, CheckedPicture());
    g.SetBackColorAt(2, SourceCol::Status, Rgb(0, 0, 200));
    g.SetBackColor(Rgb(10, 200, 10));
    g.SetForeColor(Rgb(200, 0, 200));
    GridView view(&g);
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shown = view.viewport()->grab().toImage();
    auto cell = [&](int row, int col) { return view.visualRect(g.index(row - 1, col)); };

    // Only row 1 carries the checked picture, so its grey border shows there and not in row 2's
    // check cell.
    QVERIFY(shows(shown, cell(1, SourceCol::Check), QColor(64, 64, 64)));
    QVERIFY(!shows(shown, cell(2, SourceCol::Check), QColor(64, 64, 64)));
    const QRect status = cell(2, SourceCol::Status);
    QCOMPARE(shown.pixelColor(status.center()), QColor(0, 0, 200));
    // A cell of no colour of its own, away from the current cell: the
    // list's colours, its text in the list's fore colour (smoothed at its
    // edges, so only mostly that colour).
    const QRect plain = cell(2, SourceCol::Path);
    // One pixel in from the corner, the cell shows the list's own back colour.
    QCOMPARE(shown.pixelColor(plain.topLeft() + QPoint(1, 1)), QColor(10, 200, 10));
    // The fore colour 200, 0, 200 is strongly red with no green, so any pixel with red over 150
    // and green under 80 counts as text.
    QVERIFY(shows(shown, plain, [](const QColor &c) { return c.red() > 150 && c.green() < 80; }));
}

void TestPictures::headerShowsItsPictures()
{
    GridModel g(10);
    g.AddItem(QStringLiteral("a"));
    // Row 0 is the header row, so these pictures go into the column headings.
    g.SetPictureAt(0, SourceCol::Status, RedSquarePicture());
    g.SetPictureAt(0, SourceCol::Check, YellowSquarePicture());
    GridView view(&g);
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QHeaderView *header = view.horizontalHeader();
    const QImage shown = header->viewport()->grab().toImage();
    auto section = [&](int col) {
        // Section rectangles are taken in viewport coordinates, matching the grabbed header
        // viewport.
        return QRect(header->sectionViewportPosition(col), 0, header->sectionSize(col), header->height());
    };
    const QColor red(255, 0, 0), yellow(255, 255, 0);
    QVERIFY(shows(shown, section(SourceCol::Status), red));
    QVERIFY(!shows(shown, section(SourceCol::Status), yellow));
    QVERIFY(shows(shown, section(SourceCol::Check), yellow));
    // The Path heading has no picture and shows neither colour.
    QVERIFY(!shows(shown, section(SourceCol::Path), red));
    QVERIFY(!shows(shown, section(SourceCol::Path), yellow));
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
