#include "valuetext.h"
