// Test entry point shared by every test binary: widgets need a QApplication, and gtest_discover_tests
// runs the binary at build time, where no display may exist, so offscreen is the default platform,
// with a screen of a desktop's size.
// The configuration, data and cache homes point at a private temporary folder, so no test touches the
// real user hive or the user's index of parsed calendars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // The offscreen platform's own screen (800 x 600) is smaller than the main window's design; the tests
    // get a desktop-sized one, and the programs they start inherit it.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "offscreen") == 0) {
        const QString config = home.path() + "/screens.json";
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)
            && file.write(R"({"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1920, "height": 1200}]})") > 0) {
            file.close();
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8().constData(), 1);
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
    }
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    setenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
