#include "ccomm.h"
