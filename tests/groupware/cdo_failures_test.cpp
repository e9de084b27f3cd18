// Which failures TCDO swallows and which it lets through: an automation failure becomes the usual
// answer and a line in the rostiva.groupware log; a failure of any other type reaches the caller.
#include "fake_groupware.h"

#include <QLoggingCategory>

#include <functional>

using namespace gwtest;

namespace {

// Collects what is logged while it lives, with the groupware category's info level switched on as
// QT_LOGGING_RULES would switch it on.
class LogCapture {
public:
    explicit LogCapture(const QString& rules = QStringLiteral("rostiva.groupware.info=true"))
    {
        QLoggingCategory::setFilterRules(rules);
        s_lines = &lines;
        m_previous = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of one category, as "info: text" or "warning: text".
    QStringList Of(const char* category) const
    {
        QStringList out;
        for (const auto& [cat, line] : lines)
            if (cat == QLatin1String(category))
                out << line;
        return out;
    }

    std::vector<std::pair<QString, QString>> lines;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        const char* level = type == QtInfoMsg ? "info" : type == QtWarningMsg ? "warning" : "other";
        if (s_lines)
            s_lines->emplace_back(QString::fromLatin1(context.category ? context.category : ""),
                                  QLatin1String(level) + QStringLiteral(": ") + text);
    }

    static inline std::vector<std::pair<QString, QString>>* s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

class FailuresTest : public GroupwareTest {
protected:
    struct Case {
        const char* name;
        QString member;            // the automation call that fails
        bool logOnFirst;
        bool details;
        std::function<void(FailuresTest&)> action;
        QString logged;            // the line the swallowed automation failure leaves
    };

    static std::vector<Case> Cases()
    {
        const auto read = [](FailuresTest& t) { t.cdo->ReadCalendar(&t.column, QStringLiteral("Anna Berg")); };
        return {
            {"starting Outlook", "Application.GetNamespace", false, false,
             [](FailuresTest& t) { EXPECT_FALSE(t.cdo->Logon()); },
             "info: Starting Outlook failed (0x80004005): Application.GetNamespace failed"},
            {"logging on", "Session.Logon", false, false, [](FailuresTest& t) { EXPECT_FALSE(t.cdo->Logon()); },
             "info: Logging on failed (0x80004005): Session.Logon failed"},
            {"choosing calendars", "Session.AddressBook", true, false,
             [](FailuresTest& t) {
                 QStringList list;
                 EXPECT_FALSE(t.cdo->SelectCalendars(list));
             },
             "info: Selecting calendars failed (0x80004005): Session.AddressBook failed"},
            {"editing the choice", "Session.Folder16", true, false,
             [](FailuresTest& t) {
                 QStringList list;
                 EXPECT_FALSE(t.cdo->EditCalendars(list));
             },
             "info: Editing calendars failed (0x80004005): Session.Folder16 failed"},
            {"reading free/busy times", "MailRecipient.FreeBusy", true, false, read,
             "info: Reading the free/busy times of Anna Berg failed (0x80004005): MailRecipient.FreeBusy failed"},
            {"reading appointments", "Items.Restrict", true, true, read,
             "info: Reading the appointments of Anna Berg failed (0x80004005): Items.Restrict failed"},
            {"reading a recipient's entry id", "CdoRecipient.ID", true, true, read,
             "info: Reading a recipient's entry id failed (0x80004005): CdoRecipient.ID failed"},
        };
    }

    void Prepare(const Case& c)
    {
        Restart();
        SetDetails(c.details);
        world.freeBusy.insert(QStringLiteral("Anna Berg"), QString(48, QLatin1Char('2')));
        if (c.logOnFirst) {
            LogOn();
        } else {
            SetProfiles({QStringLiteral("Work")}, QStringLiteral("Work"));
            cdo = std::make_unique<TCDO>();
        }
        cdo->SetDate(EncodeDate(2026, 12, 14));
    }

    TObject column;
};

TEST_F(FailuresTest, AnAutomationFailureIsSwallowedAndLogged)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Prepare(c);
        world.failing.insert(c.member);
        LogCapture log;
        EXPECT_NO_THROW(c.action(*this));
        ASSERT_GT(world.count(c.member), 0) << "the failing call was not made";
        EXPECT_TRUE(log.Of("rostiva.groupware").contains(c.logged)) << log.Of("rostiva.groupware").join('\n').toStdString();
    }
}

TEST_F(FailuresTest, AFailureOfAnotherTypeReachesTheCaller)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Prepare(c);
        world.breaking.insert(c.member);
        LogCapture log;
        try {
            c.action(*this);
            ADD_FAILURE() << "nothing reached the caller";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), c.member + QStringLiteral(" broke"));
        }
        EXPECT_TRUE(log.Of("rostiva.groupware").isEmpty()) << log.Of("rostiva.groupware").join('\n').toStdString();
    }
}

TEST_F(FailuresTest, SwallowedFailuresAreQuietUntilTheRulesAskForThem)
{
    const Case c = Cases().front();
    Prepare(c);
    world.failing.insert(c.member);
    LogCapture log{QString()}; // the default rules
    EXPECT_FALSE(cdo->Logon());
    EXPECT_TRUE(log.Of("rostiva.groupware").isEmpty()) << log.Of("rostiva.groupware").join('\n').toStdString();
}

// A destructor cannot pass anything on: a failed logoff of any type is a warning, shown by default.
TEST_F(FailuresTest, LogoffFailureOfAnyTypeIsAWarningAndTheObjectStillGoes)
{
    for (const bool automation : {true, false}) {
        SCOPED_TRACE(automation ? "automation failure" : "other failure");
        Restart();
        LogOn();
        (automation ? world.failing : world.breaking).insert(QStringLiteral("Namespace.Logoff"));
        LogCapture log{QString()};
        EXPECT_NO_THROW(cdo.reset());
        EXPECT_EQ(log.Of("rostiva.groupware"),
                  QStringList{automation ? QStringLiteral("warning: Logoff failed (0x80004005): Namespace.Logoff failed")
                                         : QStringLiteral("warning: Logoff failed: Namespace.Logoff broke")});
        EXPECT_TRUE(world.session.expired());
    }
}

} // namespace
