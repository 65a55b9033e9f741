#pragma once
// One line of the guidance table: a rule name and the line's filters on the junction,
// compiled into a compact code that the evaluator (ITINERCONFIG::FindGuidanceRule) reads
// strictly forward without allocating. Owned by ITINERCONFIG::lGuidanceRules; main thread.
//
// Code of one filter: its type (0..9), an optional prefix (all, chk), then one item or a list
// of items (list_begin ... list_end). An item: its side-road conditions (each a code, some
// with one parameter byte), an optional negation, an optional comparison, and the operand:
// a code below or a value byte (a signed number from -99 to 99, a flag code, or for the
// angle column an angle line index). Values and codes share the byte space, so a value whose
// byte is a code is refused when the table is read.
#include "gpslib/gpslibutils/textlexer.h"

#include <cstdint>

class ITINERCONFIG;
struct LIGHTRULE;

// Bytes of the compiled code of one line at most.
enum { GUIDANCE_CODE_BYTES = 100 };

// The compiled code of one line while it is read.
struct GUIDANCECODE {
    void Add(int nByte); // fatal when the line's code would pass GUIDANCE_CODE_BYTES
    uint8_t tmp_code[GUIDANCE_CODE_BYTES];
    int nLength = 0;
};

struct GUIDANCERULE {
    // What a filter tests (the table's columns 1 to 8, then the angle and name-change columns).
    enum filtertype {
        in_frc = 0,
        in_fow = 1,
        out_frc = 2,
        out_fow = 3,
        any_other_frc = 4, // each side road
        any_other_fow = 5,
        inner_frc = 6,  // each inner road
        properties = 7, // each manoeuvre flag
        angle = 8,
        name_change = 9,
    };
    enum listop {
        prefix_all = 208,
        prefix_chk = 209,
        list_begin = 206,
        list_end = 207,
        negation = 210,
        less = 213,
        greater = 214,
        less_equal = 215,
        greater_equal = 216,
    };
    enum operand {
        op_start = 156, // the value -100
        op_goal = 157,  // -99
        op_uturn = 158, // -98
        op_inc = 159,   // the arriving road's value
        op_out = 160,   // the leaving road's value
        op_via = 161,   // -95
        op_never = 162, // made by the evaluator only
        op_any = 164,   // "*"
    };
    // Side-road conditions; cond_angle, cond_side, cond_fow and cond_fow_not take a byte.
    enum condition {
        cond_angle = 217,
        cond_side = 218,
        cond_sbifurcation = 219,
        cond_bifurcation = 220,
        cond_ebifurcation = 221,
        cond_priority = 222,
        cond_unusable = 223,
        cond_usable = 224,
        cond_permitted = 225,
        cond_restricted = 226,
        cond_fow = 227,
        cond_fow_not = 228,
        cond_name_inc = 229,
        cond_name_out = 230,
        cond_name_not_inc = 231,
        cond_name_not_out = 232,
        cond_cont = 233,
        cond_not_cont = 234,
    };
    // Suffixes of the name ("[r]" ...), for the itinerary.
    enum { spec_none = 0, spec_r = 1, spec_re = 2, spec_u = 3, spec_p = 4, spec_s = 5 };

    ~GUIDANCERULE();

    // Types 4 to 7 test a list of elements and take the prefixes.
    static bool IsMultipleValueFilter(int filter) { return filter >= 4 && filter <= 7; }
    // Appends the code of one column's filter; a malformed filter is fatal.
    static void CompileFilter(GUIDANCECODE* pCode, int filter, char* szText,
                              const ITINERCONFIG* pConfig);

    char* name = nullptr;            // owned (engine memory), without its suffix
    int32_t id = 0;                  // index of the first line of this name
    int32_t line = 0;                // line number in the table text
    int32_t icon = -1;               // -1 none; the same on every line of a name
    LIGHTRULE* pLightRule = nullptr; // not owned
    uint8_t* code = nullptr;         // owned (engine memory), nCodeLength bytes
    int32_t nCodeLength = 0;
    int32_t rule_spec = spec_none;
};

// The code of a manoeuvre flag name ("keep_left" ...), 0 when unknown.
int FlagFromName(const char* szName);
// The name of a manoeuvre flag code, null when unknown.
const char* FlagName(int nCode);
