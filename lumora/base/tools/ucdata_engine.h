#pragma once
// The Unicode property table's steps of the engine start and stop. Defined by the Unicode
// code; main thread. FIXME: interim bodies in ucdata_engine.cpp until it lands.

// Reads "ctype.dat" through theFileSystem; a missing file is fatal (ZQFatalFileError).
void UcLoadPropertyTable();
// Releases the table (count back to 0).
void UcFreePropertyTable();
