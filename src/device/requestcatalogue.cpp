#include "requestcatalogue.h"
