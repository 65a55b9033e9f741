#pragma once
// The process shell: the once-per-process steps, the restart loop, the main window and
// the message loop. Returns the process exit status.
int ZQMain(int argc, char** argv);
