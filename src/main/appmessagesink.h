#pragma once
// The application's side of the library's message output: a message box titled with the
// dictionary's "Error", or one of the UI's scripts. Main thread only.
#include "gpslib/globals/messagesink.h"

class AppMessageSink : public MESSAGESINK
{
public:
    // Without a script name: the box with the style, answering the box's result. With one:
    // runs that script of theUIScreen and answers 0; when that screen has no such script
    // (or there is none), the box shows the text instead.
    int Display(int nStyle, const char16_t* pText, int nReserved, const char* szScript) override;
};

// The program's one sink.
AppMessageSink* AppGetMessageSink();

// The main screen's "MESSAGEBOX" (text key): the key's text in a plain box.
int AppMessageBoxCommand(const char* szKey);
