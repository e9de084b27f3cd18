// The day view printed to a PDF file without a dialog: vector text that holds what the tiles say,
// the job named after the shown day, the page turned to the view's shape.
#include "vdirteam_fixture.h"

#include "app/pdfprint.h"

#include "test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

namespace {

using namespace apptest;

// What a poppler tool prints for the file; empty when the tool is missing or fails.
QString Poppler(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return QString();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PdfPrintTest : public VdirTeamTest {
protected:
    void SetUp() override
    {
        VdirTeamTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "pdftotext is not installed (package poppler-utils)";
    }
};

TEST_F(PdfPrintTest, TextLayerHoldsTheTileTexts)
{
    AppRegistry->SetCalendarDefaultWidth(180);
    MakeForm();
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    form->PickDate(Day);
    form->show();
    form->FormPaint(); // scrolled to the morning, as at a start
    const QStringList people = {QStringLiteral("Ben Cole"), QStringLiteral("Anna Berg"), QStringLiteral("Cleo Dahl"),
                                QStringLiteral("Dirk Eck")};
    ASSERT_TRUE(form->LoadCalendars(people));

    const QString file = store.path() + QStringLiteral("/day.pdf");
    PrintDayViewToPdf(*form, file);
    // Words run together where a label wraps; spaces and line ends do not count.
    const QString text = Poppler(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}).simplified().remove(QLatin1Char(' '));
    ASSERT_FALSE(text.isEmpty()) << "no text layer";
    auto shown = [&text](const QString& piece) { return text.contains(QString(piece).remove(QLatin1Char(' '))); };
    // The page shows what the view shows: every tile whose label begins in the scrolled column area.
    // (Text the area clips away may still sit in the file under the clip, so its absence is not asked.)
    QWidget* area = form->CalendarPanel()->ScrollBox();
    int printed = 0;
    for (int i = 0; i < form->CalendarPanel()->CalendarCount(); ++i) {
        TCalendarObject* column = form->CalendarPanel()->Calendar(i);
        EXPECT_TRUE(shown(column->Header()->Caption())) << column->Name().toStdString();
        for (TTermin* tile : column->Appointments()) {
            if (!area->rect().contains(tile->mapTo(area, QPoint(10, 1))))
                continue;
            SCOPED_TRACE(tile->TileText().toStdString());
            // The first two lines: time range and subject; a half-hour tile clips the rest on paper as on
            // the screen.
            const QStringList lines = tile->TileText().split(QStringLiteral("\r\n"));
            EXPECT_TRUE(shown(lines.value(0)) && shown(lines.value(1))) << text.toStdString();
            ++printed;
        }
    }
    // Ben's, Anna's and Dirk's; Cleo's busy day begins above the morning, her all-day row below the view.
    EXPECT_EQ(printed, 6);
    for (const char* piece : {"Review", "Room 4", "Stand-up"})
        EXPECT_TRUE(shown(QLatin1String(piece))) << piece;

    // Vector output: no picture of the view, the job named after the day, one page the view's size.
    const QString images = Poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    if (!images.isEmpty()) {
        EXPECT_EQ(images.trimmed().split(QLatin1Char('\n')).size(), 2) << "only the header lines\n" << images.toStdString();
    }
    const QString info = Poppler(QStringLiteral("pdfinfo"), {file});
    EXPECT_TRUE(info.contains(QStringLiteral("Rostiva - ") + DateToStr(DateFromQDate(Day)))) << info.toStdString();
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    const QWidget* view = form->CalendarPanel();
    EXPECT_NEAR(size.captured(1).toDouble(), view->width() * 72.0 / view->logicalDpiX(), 1.0);
    EXPECT_NEAR(size.captured(2).toDouble(), view->height() * 72.0 / view->logicalDpiY(), 1.0);
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           1"))) << info.toStdString();
}

TEST_F(PdfPrintTest, UnwritableFileIsAnError)
{
    MakeForm();
    form->show();
    EXPECT_THROW(PrintDayViewToPdf(*form, store.path() + QStringLiteral("/no/such/folder/day.pdf")), std::runtime_error);
}

} // namespace
