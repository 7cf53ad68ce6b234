#include "operatornumber.h"
