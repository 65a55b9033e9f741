#pragma once
// Formats one line of a screen, window or layer dump and writes it to the debug output.
// The format is always the caller's own constant text, never outside input.
void ZQDebugLine(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
