#include "app/Main.h"
#include "messaging/profiles.h"
