#include "app/application.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/messagebox.h"
#include "settings/RVRegistry.h"

#include <exception>

TSettingsScope::TSettingsScope() : m_registry(std::make_unique<TRVRegistry>())
{
    AppRegistry = m_registry.get();
    try {
        m_language = std::make_unique<TRVLanguage>();
    } catch (...) {
        AppRegistry = nullptr; // the destructor does not run for a half-built object
        throw;
    }
    AppLanguage = m_language.get();
}

TSettingsScope::~TSettingsScope()
{
    AppLanguage = nullptr;
    m_language.reset();
    AppRegistry = nullptr;
    m_registry.reset();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The desktop matches the windows to the installed desktop entry and its icon by this name.
    setDesktopFileName(QStringLiteral(ROSTIVA_APP_ID));
    m_settings = std::make_unique<TSettingsScope>();
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}
