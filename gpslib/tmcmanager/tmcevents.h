#pragma once
// TMCEVENTS: what the program knows of the TMC event codes (0 to 2047): the phrases of each
// code's text with their parameters, the icons drawn on the map and the weight with which
// the route search avoids an affected road. Read once, when the TMC manager is built, from
// the program's own three tables ("config/tmcweight.dat", "config/tmccode.dat",
// "config/tmcevents.dat", refreshed from their ".csv" sources where those exist); kept until
// the program ends. A defect of a shipped table is a fatal report with the check's text.
// Phrase texts come from the language pack: a placeholder they hold that is unknown or cut
// off is kept as it stands. Main thread only.
#include "lumora/base/libc/listof.h"

#include <cstddef>
#include <cstdint>

// A class of effect on the route: weight -1 is the strongest (the road is avoided), then
// smaller positive weights are stronger, 0 is none.
struct TMCWEIGHTTYPE {
    ~TMCWEIGHTTYPE();
    char* name = nullptr;
    int32_t weight = 0;
    int32_t weight_dist = 0;    // kept, not used
    int32_t weight_distmax = 0; // kept, not used
};

// One phrase of an event's text. A value it lacks (no text, no icon, no weight type, a zero
// parameter) is its link phrase's, each on its own.
struct TMCPHRASE {
    ~TMCPHRASE();
    const char* GetText() const { return text ? text : link ? link->text : nullptr; }
    int32_t GetParam() const { return param ? param : link ? link->param : 0; }
    int32_t GetIcon() const { return icon != -1 ? icon : link ? link->icon : -1; }
    const TMCWEIGHTTYPE* GetWeightType() const
    {
        return weighttype ? weighttype : link ? link->weighttype : nullptr;
    }

    int32_t id = 0; // packed phrase key; 0 for a link phrase
    int32_t param = 0;
    TMCPHRASE* link = nullptr;
    int32_t icon = -1;
    TMCWEIGHTTYPE* weighttype = nullptr;
    char* text = nullptr; // dictionary key
};

// One phrase of an event, ready to be formatted.
struct TMCPHRASEREF {
    const char* text; // dictionary key, owned by the tables
    int32_t param;
};

class TMCEVENTS
{
public:
    enum {
        MAX_TMC_CODE = 2048,
        max_assigned_phrase = 3000,
        TMC_TEXT_CHARS = 256, // a formatted phrase, its terminator included
    };

    TMCEVENTS(); // loads the tables
    ~TMCEVENTS();
    TMCEVENTS(const TMCEVENTS&) = delete;
    TMCEVENTS& operator=(const TMCEVENTS&) = delete;

    void Load();

    // One reference per distinct text key of the code's phrases, in order.
    void GetPhraseKeys(int nCode, valuelistof<TMCPHRASEREF>* pOut) const;
    // The translated text with its placeholders ("%dist%", "%speed%", "%x%") filled; cut to
    // nCapacity characters with its terminator.
    void FormatPhrase(const TMCPHRASEREF& ref, char16_t* pOut, size_t nCapacity) const;
    // The code's phrase keys joined with "."; "" for a code without phrases.
    void GetEventText(char* pOut, size_t nCapacity, int nCode) const;
    // Each distinct icon of the code's phrases.
    void GetIcons(int nCode, valuelistof<int32_t>* pOut) const;
    // The strongest weight type of the code's phrases, the first on a tie; null for none.
    const TMCWEIGHTTYPE* GetStrongestWeight(int nCode) const;
    // True when a beats b.
    static bool IsStronger(const TMCWEIGHTTYPE* a, const TMCWEIGHTTYPE* b);
    // A key "B12E" packed to ('B' << 24) + (12 << 8) + 1 (suffix "E" 1, "D" 2); a malformed
    // key is fatal.
    static int32_t ParsePhraseId(const char* szKey);
    static void PhraseIdToText(int32_t nId, char* pOut, size_t nCapacity);

    // The three parsers, on a table's text (cut in place).
    void ParseWeights(char* pText, int nLength);
    void ParsePhrases(char* pText, int nLength);
    void ParseEvents(char* pText, int nLength);

    int GetPhraseCount(int nCode) const;
    const TMCPHRASE* GetPhrase(int nCode, int i) const;

    // Fields in their order.
    listof<TMCWEIGHTTYPE> lWeightTypes;
    TMCPHRASE* aPhraseSlots[max_assigned_phrase]; // shared by all codes
    struct CODEENTRY {
        int32_t nPhrases;
        int32_t nFirst; // slot of its first phrase
    } aCodes[MAX_TMC_CODE];
    listof<TMCPHRASE> lPhrases;
    int32_t nCurrentPhrasePointer; // slots taken

private:
    TMCWEIGHTTYPE* FindWeightType(const char* szName);
};
