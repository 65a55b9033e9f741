#pragma once
// The traffic tables behind the map database's traffic lookup (the position's debug text, the
// map view's highlighting): registered at start, answering from the TMC manager, which is
// built at the first question. Main thread only.

// Makes the TMC manager the map database's traffic lookup.
void RegisterTrafficLookup();
