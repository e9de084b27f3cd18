#pragma once
// The application object: owns the settings and the language catalogue for as long as the program
// runs, and keeps every exception out of the event loop.
#include <QApplication>

#include <memory>

class TRVRegistry;
class TRVLanguage;

// The settings and the catalogue (which reads its language from them), made AppRegistry and
// AppLanguage for as long as this lives. A run without windows holds one of its own.
class TSettingsScope {
public:
    TSettingsScope();
    // Frees them in reverse order; the globals are cleared before each object goes.
    ~TSettingsScope();

    TSettingsScope(const TSettingsScope&) = delete;
    TSettingsScope& operator=(const TSettingsScope&) = delete;

private:
    std::unique_ptr<TRVRegistry> m_registry;
    std::unique_ptr<TRVLanguage> m_language;
};

class TApplication : public QApplication {
public:
    // Creates the settings scope. Windows are created after this and destroyed before it.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Whatever a handler lets through is shown in the default error box, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<TSettingsScope> m_settings;
};
