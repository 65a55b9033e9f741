// FIXME: interim bodies; the TrueType code replaces this file with the real steps.
#include "lumora/truetype/zqttf_engine.h"

void ZQTTFInit() {}
void ZQTTFDone() {}
