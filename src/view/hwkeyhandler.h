#pragma once
// The hardware keys' bindings: "config/keybind.txt" binds key codes (0..255) to navigation
// features, in a "default" section and in sections named after device models. The main screen
// embeds one, asks it for the feature of every key event and reads how many bound keys of each
// feature are held. Built once with the main screen; main thread only. A missing file binds
// nothing; a key or feature name the tables do not know is a fatal report (the file is
// installed data); a key code outside 0..255 is skipped with a warning.
#include <cstdint>

class ZQINIREAD;
struct ZQINIVALUE;

enum {
    HWKEY_CODES = 256,
    HWKEY_FEATURES = 30,
};

// The features, by index.
enum {
    FEATURE_TILTDOWN = 0,
    FEATURE_TILTUP = 1,
    FEATURE_ROUTEINFO = 2,
    FEATURE_SWITCH_MAP_COCKPIT = 3,
    FEATURE_FIND_ADDRESS = 4,
    FEATURE_PUTPINTOGPS = 5,
    FEATURE_ZOOMIN = 6,
    FEATURE_ZOOMOUT = 7,
    FEATURE_ROTATELEFT = 8,
    FEATURE_ROTATERIGHT = 9,
    FEATURE_MOVELEFT = 10,
    FEATURE_MOVERIGHT = 11,
    FEATURE_MOVEUP = 12,
    FEATURE_MOVEDOWN = 13,
    FEATURE_FOLLOW_OR_ANNOUNCE = 14,
    FEATURE_MINIMIZE = 15,
    FEATURE_VOLUMEUP = 16,
    FEATURE_VOLUMEDOWN = 17,
    FEATURE_BRINGMAPTOTOP = 18,
};

// The key that always brings the map to the top, whatever the file binds to it.
enum { HWKEY_MAPTOTOP = 192 };

class HwKeyHandler
{
public:
    HwKeyHandler(); // reads the file
    ~HwKeyHandler();
    HwKeyHandler(const HwKeyHandler&) = delete;
    HwKeyHandler& operator=(const HwKeyHandler&) = delete;

    // Reads "config/keybind.txt" through the engine's file system; the device name chooses
    // the device section (the machine profile's, in capitals).
    void Load();
    // Lets the reader take the feature names written as bare words (before it parses).
    static void UseFeatureNames(ZQINIREAD* pFile);
    // The same over a parsed file and a device name; what Load and the tests use.
    void Bind(const ZQINIREAD& file, const char* szDevice);
    // Event 1 down, 2 up; the raw key code indexes the tables. The feature of a key whose
    // state changed (its held count follows), else -1: auto-repeat presses count once.
    int GetFeature(int nEvent, int nKey, int nRawKey);
    int GetHeldCount(int nFeature) const; // 0 outside 0..29
    int GetBinding(int nKeyCode) const;   // the feature bound to the key, -1 when none

    // Names of the tables: the code or index, -1 when unknown (any case).
    static int KeyByName(const char* szName);
    static int FeatureByName(const char* szName);
    // The feature a line's value names (a text, or a bare word read as a flag), or -1.
    static int FeatureOfValue(const ZQINIVALUE* pValue);

private:
    int32_t* pKeyTable;   // HWKEY_CODES features, -1 when unbound
    int32_t* pKeyState;   // HWKEY_CODES: 1 while down
    int32_t* pHeldCounts; // HWKEY_FEATURES
};
