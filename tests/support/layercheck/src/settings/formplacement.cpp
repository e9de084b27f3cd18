#include "settings/OlvaRegistry.h"
#include "platform/vcl/windowplacement.h"
