// The application object: it creates the settings and then the catalogue (which reads its language
// from them), frees them in reverse order with the globals cleared first, and keeps exceptions out of
// the event loop. Each test creates an application of its own, so this binary has its own main.
#include "app/application.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/messagebox.h"
#include "settings/RVRegistry.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

char programName[] = "rostiva";

// Whatever a receiver of a user event is told to throw, it throws from inside the event loop.
class Thrower : public QObject {
public:
    std::function<void()> onEvent;
    int handled = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (onEvent)
            onEvent();
        return true;
    }
};

TEST(ApplicationObject, OwnsTheSettingsAndTheCatalogueInOrder)
{
    {
        TRVRegistry settings;
        settings.SetLanguage(QStringLiteral("Deutsch"));
    }
    ASSERT_EQ(AppRegistry, nullptr);
    ASSERT_EQ(AppLanguage, nullptr);
    {
        int argc = 1;
        char* argv[] = {programName, nullptr};
        TApplication app(argc, argv);
        ASSERT_NE(AppRegistry, nullptr);
        ASSERT_NE(AppLanguage, nullptr);
        // The catalogue was made after the settings: it speaks the language they name.
        EXPECT_EQ(AppLanguage->Language, QStringLiteral("Deutsch"));
        EXPECT_EQ(Translate(QStringLiteral("File"), QStringLiteral("&File")), QStringLiteral("&Datei"));
        // The name of the installed desktop entry, without its ending.
        EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("example.olvander.Rostiva"));
    }
    EXPECT_EQ(AppRegistry, nullptr);
    EXPECT_EQ(AppLanguage, nullptr);
    {
        TRVRegistry settings;
        settings.SetLanguage(QStringLiteral("English"));
    }
}

TEST(ApplicationObject, ExceptionsFromHandlersGoToTheErrorBoxAndTheLoopGoesOn)
{
    int argc = 1;
    char* argv[] = {programName, nullptr};
    TApplication app(argc, argv);
    QStringList boxes;
    SetMessageBoxHook([&](const QString&, const QString& text) { boxes << text; });

    Thrower receiver;
    receiver.onEvent = [] { throw std::runtime_error("handler broke"); };
    QEvent first(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&receiver, &first));
    receiver.onEvent = [] { throw 42; };
    QEvent second(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&receiver, &second));
    receiver.onEvent = nullptr;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    SetMessageBoxHook({});

    EXPECT_EQ(receiver.handled, 3);
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.at(0).contains(QStringLiteral("handler broke"))) << boxes.at(0).toStdString();
    EXPECT_FALSE(boxes.at(1).isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
