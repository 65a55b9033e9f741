#pragma once
// The application's start and shut-down as the engine calls them (the hooks of
// lumora/platform/linux/zqengine.h and the memory hooks). FIXME: the least form the engine
// needs: an empty 240 x 320 screen; the application object comes with the application.
#include <cstddef>

// The allocator's purge hook: 0 while there is no map cache to release.
int AppPurgeMemory(size_t nBytes);
// The allocator's out-of-memory hook.
void AppOutOfMemory();
