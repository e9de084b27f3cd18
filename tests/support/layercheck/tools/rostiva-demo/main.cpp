#include "demostore.h"
#include "messaging/profiles.h"
#include "app/Main.h"
