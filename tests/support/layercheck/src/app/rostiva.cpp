#include "messaging/messaging.h"
