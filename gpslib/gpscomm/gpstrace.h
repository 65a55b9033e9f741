#pragma once
// The GPS trace: one line per event of the GPS chain (fix changes, a silent receiver
// library). The lines go to a sink the connection manager sets; without one they go to the
// debug output. Any thread; the sink is called on the thread that traces.
typedef void (*GPSTRACESINK)(const char* szLine);

// Formats the line as printf does and hands it on; lines are cut at 255 characters.
void GpsTrace(const char* szFormat, ...);
// Null restores the debug output.
void GpsSetTraceSink(GPSTRACESINK pfnSink);
