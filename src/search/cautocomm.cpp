#include "cautocomm.h"
