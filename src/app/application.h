#pragma once
// The application object: owns the settings and the language catalogue for as long as the program
// runs, and keeps every exception out of the event loop.
#include <QApplication>

#include <memory>

class TRVRegistry;
class TRVLanguage;

class TApplication : public QApplication {
public:
    // Creates the settings, then the catalogue (which reads its language from them), and points
    // AppRegistry and AppLanguage at them. Windows are created after this and destroyed before it.
    TApplication(int& argc, char** argv);
    // Frees them in reverse order; the globals are cleared before each object goes.
    ~TApplication() override;

    // Whatever a handler lets through is shown in the default error box, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<TRVRegistry> m_registry;
    std::unique_ptr<TRVLanguage> m_language;
};
