#include "calendar/store/vdirstore.h"
#include "platform/registry/registry.h"
#include "platform/core/datetime.h"
#include "messaging/profiles.h"
