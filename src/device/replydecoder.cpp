#include "replydecoder.h"
