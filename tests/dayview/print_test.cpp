// Printing the day view: a PDF made of the widgets' own lines and text (not one bitmap), one page, the
// job named, and the job ended also when painting fails.
#include "dayview/RVCalendar.h"
#include "dayview_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <stdexcept>

namespace {

using namespace dayviewtest;

// Just enough of a PDF reader for what Qt's writer produces: objects, their streams (inflated when
// Flate-encoded), the fonts' ToUnicode maps, and the text that Tj operators show.
class PdfText {
public:
    explicit PdfText(const QByteArray& pdf) : pdf_(pdf)
    {
        static const QRegularExpression object(QStringLiteral("(\\d+) 0 obj(.*?)endobj"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const QString latin = QString::fromLatin1(pdf);
        for (auto it = object.globalMatch(latin); it.hasNext();) {
            const auto m = it.next();
            objects_.insert(m.captured(1).toInt(), m.captured(2).toLatin1());
        }
    }

    int ObjectCount() const { return int(objects_.size()); }

    QByteArray Stream(int number) const
    {
        const QByteArray body = objects_.value(number);
        const int start = body.indexOf("stream");
        const int end = body.lastIndexOf("endstream");
        if (start < 0 || end < 0)
            return {};
        int from = start + 6;
        if (body.at(from) == '\r')
            ++from;
        if (body.at(from) == '\n')
            ++from;
        const QByteArray raw = body.mid(from, end - from);
        if (!body.left(start).contains("/FlateDecode"))
            return raw;
        QByteArray sized(4, 0);
        qToBigEndian<quint32>(quint32(raw.size() * 32 + 4096), sized.data());
        return qUncompress(sized + raw);
    }

    // All content streams of the pages, inflated.
    QByteArray Content() const
    {
        QByteArray all;
        static const QRegularExpression contents(QStringLiteral("/Contents (\\d+) 0 R"));
        for (const QByteArray& body : objects_)
            if (body.contains("/Type /Page\n") || body.contains("/Type /Page "))
                for (auto it = contents.globalMatch(QString::fromLatin1(body)); it.hasNext();)
                    all += Stream(it.next().captured(1).toInt());
        return all;
    }

    // The strings shown between BT and ET, decoded through the fonts' ToUnicode maps.
    QStringList Texts() const
    {
        QStringList texts;
        const QByteArray content = Content();
        static const QRegularExpression token(QStringLiteral("/F(\\d+) [\\d.]+ Tf|<([0-9A-Fa-f]*)> Tj|\\bET\\b"));
        QString current;
        QHash<uint, QString> map;
        for (auto it = token.globalMatch(QString::fromLatin1(content)); it.hasNext();) {
            const auto m = it.next();
            if (!m.captured(1).isEmpty()) {
                map = UnicodeMap(m.captured(1).toInt());
            } else if (m.captured(0) == QLatin1String("ET")) {
                if (!current.isEmpty())
                    texts << current.simplified(); // the space glyph may map back to a tab
                current.clear();
            } else {
                const QString hex = m.captured(2);
                for (int i = 0; i + 4 <= hex.size(); i += 4)
                    current += map.value(hex.mid(i, 4).toUInt(nullptr, 16), QStringLiteral("?"));
            }
        }
        return texts;
    }

private:
    QHash<uint, QString> UnicodeMap(int fontObject) const
    {
        QHash<uint, QString> map;
        static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode (\\d+) 0 R"));
        const auto ref = toUnicode.match(QString::fromLatin1(objects_.value(fontObject)));
        if (!ref.hasMatch())
            return map;
        const QString cmap = QString::fromLatin1(Stream(ref.captured(1).toInt()));
        auto unicode = [](const QString& hex) {
            QString s;
            for (int i = 0; i + 4 <= hex.size(); i += 4)
                s += QChar(char16_t(hex.mid(i, 4).toUInt(nullptr, 16)));
            return s;
        };
        static const QRegularExpression range(
            QStringLiteral("<([0-9A-Fa-f]+)> <([0-9A-Fa-f]+)> (\\[[^\\]]*\\]|<[0-9A-Fa-f]+>)"));
        static const QRegularExpression item(QStringLiteral("<([0-9A-Fa-f]+)>"));
        for (auto it = range.globalMatch(cmap); it.hasNext();) {
            const auto m = it.next();
            const uint first = m.captured(1).toUInt(nullptr, 16), last = m.captured(2).toUInt(nullptr, 16);
            const QString target = m.captured(3);
            if (target.startsWith(QLatin1Char('['))) {
                uint code = first;
                for (auto t = item.globalMatch(target); t.hasNext() && code <= last; ++code)
                    map.insert(code, unicode(t.next().captured(1)));
            } else {
                const uint base = target.mid(1, target.size() - 2).toUInt(nullptr, 16);
                for (uint code = first; code <= last; ++code)
                    map.insert(code, QString(QChar(char16_t(base + code - first))));
            }
        }
        static const QRegularExpression chars(QStringLiteral("beginbfchar(.*?)endbfchar"),
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression pair(QStringLiteral("<([0-9A-Fa-f]+)> <([0-9A-Fa-f]+)>"));
        for (auto it = chars.globalMatch(cmap); it.hasNext();)
            for (auto p = pair.globalMatch(it.next().captured(1)); p.hasNext();) {
                const auto m = p.next();
                map.insert(m.captured(1).toUInt(nullptr, 16), unicode(m.captured(2)));
            }
        return map;
    }

    QByteArray pdf_;
    QHash<int, QByteArray> objects_;
};

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::setTimeLocale("de_DE.UTF-8"));
        ASSERT_TRUE(dir_.isValid());
        panel_ = std::make_unique<TCalendarPanel>(nullptr, 8, 17);
        panel_->resize(700, 500);
        for (const char* name : {"Clara Weiss", "Bernd Roth", "Anna Gruen"})
            panel_->AddCalendar(QString::fromUtf8(name), 160);
        panel_->Calendar(0)->AddAppointment(2, QStringLiteral("Budgetrunde"), At(0, 9, 0), At(0, 11, 0), ShownDay(),
                                            false);
        panel_->show();
        panel_->ScrollTo(224);
        QApplication::processEvents();
    }

    QByteArray PrintToPdf(int resolution)
    {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(resolution);
        printer.setOutputFileName(dir_.filePath(QStringLiteral("day.pdf")));
        panel_->Print(printer, QStringLiteral("Rostiva 14.12.2026"));
        QFile file(printer.outputFileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir_;
    std::unique_ptr<TCalendarPanel> panel_;
};

TEST_F(PrintTest, PdfHoldsRealTextAndLinesOnOnePage)
{
    for (int resolution : {96, 300}) {
        const QByteArray pdf = PrintToPdf(resolution);
        ASSERT_TRUE(pdf.startsWith("%PDF")) << resolution;
        const PdfText reader(pdf);
        EXPECT_FALSE(pdf.contains("/Subtype /Image")) << "the view came out as a bitmap";
        EXPECT_TRUE(pdf.contains("/Count 1")) << "one page";

        const QStringList texts = reader.Texts();
        for (const char* shown : {"Anna Gruen", "Bernd Roth", "Clara Weiss", "07", "08", "09:00 - 11:00", "Budgetrunde"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << " in " << texts.join('|').toStdString();
        // Grid lines, frames and bands are vector rectangles.
        EXPECT_GT(reader.Content().count(" re\n"), 200);
        if (resolution == 300) { // kept for people to look at
            QFile copy(QDir(testsupport::renderDir()).filePath(QStringLiteral("dayview-print.pdf")));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(pdf);
        }
    }
}

TEST_F(PrintTest, JobIsNamedAfterTheTitle)
{
    const QByteArray pdf = PrintToPdf(96);
    const QByteArray title = QStringLiteral("Rostiva 14.12.2026").toUtf8();
    // Qt writes the title as UTF-16 with a byte order mark.
    QByteArray utf16("\xfe\xff", 2);
    for (QChar c : QStringLiteral("Rostiva 14.12.2026")) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    EXPECT_TRUE(pdf.contains(title) || pdf.contains(utf16));
}

TEST_F(PrintTest, FailedPaintingStillEndsTheJobAndReachesTheCaller)
{
    panel_->TimeScala()->OnPaint = [](QObject*) { throw std::runtime_error("printer on fire"); };
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir_.filePath(QStringLiteral("failed.pdf")));
    EXPECT_THROW(
        {
            try {
                panel_->Print(printer, QStringLiteral("x"));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ("printer on fire", e.what());
                throw;
            }
        },
        std::runtime_error);
    panel_->TimeScala()->OnPaint = nullptr;
    QFile file(printer.outputFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Ended: the file is a finished PDF, not a torn one.
    EXPECT_TRUE(file.readAll().trimmed().endsWith("%%EOF"));
    EXPECT_EQ(QPrinter::Idle, printer.printerState());
}

} // namespace
