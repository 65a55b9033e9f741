#pragma once
// How the navigation library shows a translated message to the user: the application
// supplies Display (a message box, or one of its UI scripts); ShowMessage translates the
// key through the language dictionary first. Main thread only.
enum { MESSAGESINK_TEXT_CHARS = 512 }; // the kept text, terminator included

class MESSAGESINK
{
public:
    MESSAGESINK(); // the text is "Info" until the first message
    virtual ~MESSAGESINK() = default;
    MESSAGESINK(const MESSAGESINK&) = delete;
    MESSAGESINK& operator=(const MESSAGESINK&) = delete;

    // Shows the text with the style (16 bits), or runs the named script when one is given
    // (szScript null or empty: none). nReserved is always 0.
    virtual int Display(int nStyle, const char16_t* pText, int nReserved, const char* szScript) = 0;

    // Keeps the dictionary's text for the key ("Internal program error." for no key) and
    // hands it to Display; Display's answer.
    int ShowMessage(int nStyle, const char* szKey, const char* szScript = nullptr);
    const char16_t* GetText() const { return aText; }

private:
    char16_t aText[MESSAGESINK_TEXT_CHARS];
};
