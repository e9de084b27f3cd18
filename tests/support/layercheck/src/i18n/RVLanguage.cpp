#include "i18n/RVLanguage.h"
#include "unknown/thing.h"
