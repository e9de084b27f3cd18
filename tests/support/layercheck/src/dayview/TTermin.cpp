// Lines a CMake list would split wrongly: a; b [ c \
int a[2]; // ]]

#include "dayview/daygrid.h"
#include "groupware/RVCDO.h"
