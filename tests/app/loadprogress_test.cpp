// A load that takes long (the first read of a large team's calendars) tells in the status line how far
// it got, in the user's language with the locale's digit grouping; a short one shows nothing, and the
// line's own text comes back when the load is over.
#include "mainform_fixture.h"

#include "i18n/RVLanguage.h"
#include "namedchild.h"
#include "platform/core/progress.h"
#include "test_support.h"

#include <QLabel>
#include <QLocale>

#include <chrono>
#include <thread>

namespace {

using apptest::MainFormTest;
using testsupport::namedChild;

struct ProgressCase {
    const char* language;
    QLocale::Language locale;
    QLocale::Territory territory;
    QString expected; // 12,000 of 60,000 read
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.language; }

class LoadProgress : public MainFormTest, public ::testing::WithParamInterface<ProgressCase> {
protected:
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        MainFormTest::TearDown();
    }
};

TEST_P(LoadProgress, ShowsHowFarALongLoadGotThenTheLineAsBefore)
{
    const ProgressCase& c = GetParam();
    QLocale::setDefault(QLocale(c.locale, c.territory));
    delete AppLanguage;
    AppLanguage = new TRVLanguage(testsupport::binDir() + QStringLiteral("/Language.cfg"), QString::fromUtf8(c.language));
    MakeForm();
    const QString before = namedChild<QLabel>(*form, "StatusPanel")->text();

    // Half a second of quiet: a load that ends within it never shows.
    core::ReportProgress(0, 60000);
    core::ReportProgress(30000, 60000);
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), before);
    core::ReportProgress(60000, 60000);
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), before);

    core::ReportProgress(0, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    core::ReportProgress(12000, 60000);
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), c.expected);
    core::ReportProgress(60000, 60000);
    EXPECT_EQ(namedChild<QLabel>(*form, "StatusPanel")->text(), before);

    // A closed window hears no more.
    form.reset();
    core::ReportProgress(0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    core::ReportProgress(5, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LoadProgress,
    ::testing::Values(
        ProgressCase {"English", QLocale::English, QLocale::UnitedStates, QStringLiteral("Reading calendars: 12,000 of 60,000")},
        ProgressCase {"Deutsch", QLocale::German, QLocale::Germany, QStringLiteral("Kalender werden gelesen: 12.000 von 60.000")},
        ProgressCase {"Français", QLocale::French, QLocale::France,
                      QStringLiteral("Lecture des calendriers : 12\u202F000 sur 60\u202F000")}));

} // namespace
