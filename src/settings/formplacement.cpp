// Saving and restoring a form's placement: the one part of the settings that touches a window, kept
// apart so that the rest of the settings builds without the widget toolkit.
#include "settings/OlvaRegistry.h"

#include "platform/vcl/windowplacement.h"

#include <QWidget>

#include <mutex>

namespace {

const char* const UnitName = "OlvaRegistry";

std::string FormName(const QWidget* form)
{
    if (!form)
        throw EAssertionFailed("Assertion failure", UnitName);
    return form->metaObject()->className();
}

WINDOWPLACEMENT CurrentPlacement(QWidget* form)
{
    // Qt keeps geometry and state on the widget itself, so the window need not exist natively to be read.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(form, &placement);
    return placement;
}

} // namespace

void TOlvaRegistry::SaveFormPlacement(QWidget* form)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    const std::string name = FormName(form);
    TakeFormDataKey();
    WriteFormData(name, CurrentPlacement(form));
}

void TOlvaRegistry::RestoreFormPlacement(QWidget* form)
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    const std::string name = FormName(form);
    TakeFormDataKey();
    WINDOWPLACEMENT placement = CurrentPlacement(form);
    SetDefaultFormData(name, placement);
    ReadFormData(name, placement);
    // A rectangle that lies on no screen is refused there and the form keeps its present placement.
    SetWindowPlacement(form, &placement);
}
