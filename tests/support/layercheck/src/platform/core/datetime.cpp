#include "platform/core/datetime.h"
#include "platform/registry/registry.h"

  #  include "settings/RVRegistry.h"
