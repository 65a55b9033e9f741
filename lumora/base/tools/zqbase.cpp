#include "lumora/base/tools/zqbase.h"
