#include "platform/automation/automation.h"
#include "messaging/messaging.h"
