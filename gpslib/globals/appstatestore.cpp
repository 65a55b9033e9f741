// The application state in the user database: the settings blob (SETTINGS_V1), the device
// settings row (TAZZLE), named blob rows, the three lists of recent choices, and what
// follows from them at start and exit (night mode, the Today values, the pins).
//
// Stored rows are outside input: every blob is read within its row's length, and a blob
// that is cut short or whose lengths do not fit leaves the state as it was. Every rewrite of
// a table runs in one transaction, so a failed save keeps the rows of the last good one.
#include "gpslib/globals/appstate.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/gpslibutils/datetime.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>

static const char* const SETTINGS_TABLE = "SETTINGS_V1";
static const char* const DEVICE_TABLE = "TAZZLE";
static const char* const PIN_TABLE = "PIN_V1";
// F1 works as a format tag. ReadFirstRow treats a row whose F1 differs as absent, so changing this
// number, or the one below, makes every row already stored fall back to defaults.
static const int SETTINGS_F1 = 43;
static const int DEVICE_F1 = 40;
static const char ROW_HEADER[] = "Default"; // 7 bytes, stored without its terminator
static const int ROW_HEADER_LENGTH = 7;
static const int STORED_TEXT_MAX = 255; // the blob's length byte
// In milliseconds, and the age must exceed it. A change at tick 0xFFFFF000 checked at tick
// 0x00002000 is 0x3000, or 12,288 ms, old, so it is saved even though the counter wrapped in
// between.
static const DWORD AUTOSAVE_DELAY = 10000;
static const char16_t* const TODAY_KEY = u"SOFTWARE\\Microsoft\\Today\\Items\\Zerv 2006";

// The start position when "sys.txt" names none: 19.04 degrees east, 47.50 degrees north.
static const int32_t DEFAULT_START_X = 159723722;
static const int32_t DEFAULT_START_Y = 398444563;

static int32_t NowSeconds()
{
    return DATETIME::Now().GetTime();
}

// For names that must be in the table. A miss is a programming error and asserts, because the
// callers here use the result without a null check.
static ZQUIVAR* Variable(const char* szName)
{
    ZQUIVAR* pValue = APPSTATE::FindVariable(szName);
    ZQASSERT(pValue);
    return pValue;
}

// Bytes left to read in a stream.
static DWORD BytesLeft(const RAWREADER& reader)
{
    // A partly read byte counts as used: after 9 bits, 2 bytes are gone. At or past the end the
    // answer is 0, so the unsigned subtraction below cannot wrap to a huge length.
    uint64_t nRead = (reader.GetBitPosition() + 7) / 8;
    return nRead >= reader.GetSize() ? 0 : DWORD(reader.GetSize() - nRead);
}

// ---- The settings blob -------------------------------------------------------------------

// The device settings' integers, stored straight into the variables' payloads.
static const char* const aDeviceIntegers[] = {
    "vcf_nSafeModeMinSpeed",      "vcf_bDynamicVolume",
    "vcf_nDynamicVolumeMinSpeed", "vcf_nDynamicVolumeMaxSpeed",
    "vcf_nVoiceRarity",           "vcf_bHideRoadAltName",
    "vcf_bAutoSet2DOnMap",        "vcf_bAutoSet3DOnCockpit",
    "vcf_nOverspeedRewarnBelow",  "vcf_nMaxStrapDistance",
    "vcf_bAutoFollowModeOn",      "vcf_bRestoreSmartZoom",
    "vcf_nAutoFollowTime",        "nBacklightOn",
    "vBackLightCustomOff",        "vBackLightCustomValueDay",
    "vBackLightCustomValueNight"};
// Taken from the array, so SaveDeviceSettings, DEVICEROW and LoadDeviceSettings stay in step. The
// order of the names is the order of the stored fields: inserting or moving one shifts how
// existing rows are read.
static const int DEVICE_INTEGERS = int(sizeof(aDeviceIntegers) / sizeof(aDeviceIntegers[0]));
// Stored in this order ahead of the integers; DEVICEROW::aszSchemes uses the same indexes.
static const char* const aColorSchemes[] = {"vColorSchemeDayZip", "vColorSchemeNightZip",
                                            "vColorSchemeDayName", "vColorSchemeNightName"};

void APPSTATE::Serialize(BITWRITER* pWriter)
{
    // The distance is held as text but stored as an integer. "300" is written as 300 and ReadBlob
    // prints it back to "300"; text that is no number becomes 0 through atoi.
    const char* szDistance =
        vDefaultPoiSearchDistance->isString() && vDefaultPoiSearchDistance->szValue
            ? vDefaultPoiSearchDistance->szValue
            : "";
    // Nine 32-bit integers open the blob, followed by the two location slots, the variable records
    // and an end mark. ReadBlob takes them in exactly this order, so a change here needs the
    // matching change there and a new SETTINGS_F1.
    pWriter->WriteInt(DWORD(nSelectedMapIndex));
    pWriter->WriteInt(DWORD(atoi(szDistance)));
    pWriter->WriteInt(DWORD(ptSavedStartPosition.x)).WriteInt(DWORD(ptSavedStartPosition.y));
    pWriter->WriteInt(DWORD(ptMapCentre.x)).WriteInt(DWORD(ptMapCentre.y));
    pWriter->WriteInt(DWORD(nBlobFlag));
    pWriter->WriteInt(DWORD(aTrackValues[0])).WriteInt(DWORD(aTrackValues[1]));

    HISTORYITEM** apSlots = GeoDBStoredSlots();
    for (int s = 0; s < 2; s++) {
        BYTE* pForm = nullptr;
        int nLength = apSlots[s] ? apSlots[s]->Serialize(&pForm) : 0;
        // A form that reports a length but delivers no bytes is stored as an empty slot, which
        // keeps the rest of the blob readable.
        if (!apSlots[s] || (!pForm && nLength > 0)) {
            pWriter->WriteInt(0);
            continue;
        }
        // The count covers the type byte as well as the form, which leaves 0 free to mean an empty
        // slot. A 12-byte form is stored as 13, the type byte, then the 12 bytes; an item with an
        // empty form is stored as 1.
        pWriter->WriteInt(DWORD(nLength + 1));
        pWriter->WriteByte(DWORD(apSlots[s]->GetType()));
        for (int i = 0; i < nLength; i++)
            pWriter->WriteByte(pForm[i]);
        ZQFree(pForm);
    }

    for (const APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++) {
        const ZQUIVAR& value = p->value;
        // Records are found by name hash, not by position. Variables can be moved or added without
        // disturbing stored rows, while a renamed one no longer finds its old value.
        pWriter->WriteInt(p->nHash);
        if (value.isInteger()) {
            pWriter->WriteByte(ZQUIVAR_INTEGER);
            pWriter->WriteInt(DWORD(value.nValue));
        } else if (value.isString()) {
            // The length is one byte: a longer text keeps its first 255 characters.
            int n = value.szValue ? int(strlen(value.szValue)) : 0;
            n = n > STORED_TEXT_MAX ? STORED_TEXT_MAX : n;
            pWriter->WriteByte(ZQUIVAR_STRING).WriteByte(DWORD(n));
            for (int i = 0; i < n; i++)
                pWriter->WriteByte(BYTE(value.szValue[i]));
        } else if (value.isWString()) {
            // The count is in 16-bit characters, not bytes, so a full text of 255 characters takes
            // 510 bytes after its length byte.
            int n = ZQStrLenW(value.wValue);
            n = n > STORED_TEXT_MAX ? STORED_TEXT_MAX : n;
            pWriter->WriteByte(ZQUIVAR_WSTRING).WriteByte(DWORD(n));
            for (int i = 0; i < n; i++)
                pWriter->WriteWord(value.wValue[i]);
        } else {
            // None, or a kind a script gave it that a blob cannot hold: stored as none, which
            // a load skips, so the variable comes back with its default.
            pWriter->WriteByte(ZQUIVAR_NONE);
        }
    }
    // A zero hash ends the list. No variable's name may therefore hash to 0, or reading would stop
    // at its record.
    pWriter->WriteInt(0);
}

// Reads a blob; with bApply clear only checks that it is whole (every length within the
// blob, an end mark). 1 when whole.
int APPSTATE::ReadBlob(RAWREADER* pReader, bool bApply)
{
    RAWREADER& reader = *pReader;
    int32_t aHead[9];
    // All nine are read before the single overrun check, so a blob cut off inside the header is
    // refused before any member changes.
    for (int32_t& n : aHead)
        n = int32_t(reader.Read32());
    if (reader.IsOverrun())
        return 0;
    if (bApply) {
        nSelectedMapIndex = aHead[0];
        char szDistance[16];
        // The longest 32-bit value, -2147483648, needs 11 characters and a terminator, so 16 are
        // enough.
        snprintf(szDistance, sizeof(szDistance), "%d", aHead[1]);
        vDefaultPoiSearchDistance->SetString(szDistance);
        ptSavedStartPosition.Set(aHead[2], aHead[3]);
        ptMapCentre.Set(aHead[4], aHead[5]);
        nBlobFlag = aHead[6];
        aTrackValues[0] = aHead[7];
        aTrackValues[1] = aHead[8];
        ptMapCentreLoaded = ptMapCentre;
        ptSavedStartPositionLoaded = ptSavedStartPosition;
        // The saved start position also seeds the current route start and the navigation record;
        // LoadSettings later copies it on to ptNavRecordSecond.
        ptStartPosition = ptSavedStartPosition;
        ptNavRecordStart = ptSavedStartPosition;
    }

    HISTORYITEM** apSlots = GeoDBStoredSlots();
    for (int s = 0; s < 2; s++) {
        if (bApply) {
            // The old item goes and the slot is nulled before the new one is read, so leaving
            // early cannot leave a dangling pointer. The checking pass does not touch the slots.
            delete apSlots[s];
            apSlots[s] = nullptr;
        }
        int32_t m = int32_t(reader.Read32());
        if (reader.IsOverrun())
            return 0;
        if (m <= 0) // an empty slot
            continue;
        int nType = int(reader.Read8());
        DWORD nLength = DWORD(m - 1);
        // The length comes from the stored row, so it is compared with what is left before memory
        // is requested. With m at 13 the form has 12 bytes, and at least 12 must remain after the
        // type byte.
        if (reader.IsOverrun() || nLength > BytesLeft(reader))
            return 0;
        // Asks for at least one byte, so that an empty form cannot be mistaken for a failed
        // allocation if the allocator answers a zero size with null.
        BYTE* pForm = static_cast<BYTE*>(ZQMalloc(nLength ? nLength : 1));
        if (!pForm)
            return 0;
        // The bytes are consumed in the checking pass too, because the next slot or record starts
        // right behind them.
        for (DWORD i = 0; i < nLength; i++)
            pForm[i] = BYTE(reader.Read8());
        // A slot of a type the settings never store is read as empty.
        HISTORYITEM* pItem =
            bApply && nType != HISTORYITEM_TYPE_COUNTRY ? HISTORYITEM::CreateEmpty(nType) : nullptr;
        // A form its item refuses costs just that slot. Its bytes are already consumed, so reading
        // goes on in the right place. This is not tested in the checking pass, where no item is
        // created.
        if (pItem && !pItem->Deserialize(pForm, int(nLength))) {
            DebugPrint(u"Warning: stored location %d cannot be read; the slot stays empty", s);
            delete pItem;
            pItem = nullptr;
        }
        ZQFree(pForm);
        if (bApply)
            apSlots[s] = pItem;
    }

    for (;;) {
        DWORD nHash = reader.Read32();
        if (reader.IsOverrun())
            return 0;
        // The one successful way out. Anything after the mark, such as the padding from
        // AlignToByte, is ignored.
        if (nHash == 0)
            return 1;
        int nKind = int(reader.Read8());
        APPSTATEVAR* pEntry = nullptr;
        // The search runs through the whole table instead of stopping at the first hit, so that
        // two names sharing a hash are noticed.
        for (APPSTATEVAR* p = APPSTATE_Variables; p->szName; p++) {
            if (p->nHash != nHash)
                continue;
            if (pEntry) // two variables under one hash: the table is broken
                ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__,
                               u"APPSTATE_Variables[d].nHash != nHash", nullptr, nullptr);
            pEntry = p;
        }
        // A record with an unknown hash, or whose kind differs from the variable's present kind,
        // still has its payload read below but is not applied. An integer stored for a variable
        // that now holds text leaves that text alone.
        bool bMatch = pEntry && pEntry->value.nKind == nKind;
        switch (nKind) {
        case ZQUIVAR_NONE:
            // Because the kinds must match, a stored none clears a variable that is already none
            // and leaves one with an integer or text default as it is.
            if (bApply && bMatch)
                pEntry->value.Clear();
            break;
        case ZQUIVAR_INTEGER: {
            int n = int(reader.Read32());
            if (reader.IsOverrun())
                return 0;
            if (bApply && bMatch)
                pEntry->value.SetInteger(n);
            break;
        }
        case ZQUIVAR_STRING: {
            // A length byte cannot exceed 255, so the text and its terminator fit the
            // 256-character buffer without a further check.
            DWORD n = reader.Read8();
            if (reader.IsOverrun() || n > BytesLeft(reader))
                return 0;
            char szText[STORED_TEXT_MAX + 1];
            for (DWORD i = 0; i < n; i++)
                szText[i] = char(reader.Read8());
            szText[n] = 0;
            if (bApply && bMatch)
                pEntry->value.SetString(szText);
            break;
        }
        case ZQUIVAR_WSTRING: {
            DWORD n = reader.Read8();
            // Two bytes for each character: a stored length of 200 needs 400 bytes still in the
            // blob.
            if (reader.IsOverrun() || 2 * n > BytesLeft(reader))
                return 0;
            char16_t aText[STORED_TEXT_MAX + 1];
            for (DWORD i = 0; i < n; i++)
                aText[i] = char16_t(reader.Read16());
            aText[n] = 0;
            if (bApply && bMatch)
                pEntry->value.SetWString(aText);
            break;
        }
        default:
            break; // no payload to skip
        }
    }
}

int APPSTATE::Deserialize(RAWREADER* pReader)
{
    // The check runs on a copy of the reader, which leaves pReader at the start of the blob for
    // the second pass. Both passes share ReadBlob, so the check cannot drift from what is applied.
    RAWREADER probe = *pReader;
    if (!ReadBlob(&probe, false))
        return 0;
    return ReadBlob(pReader, true);
}

// Once until a save of the settings succeeds again: auto-save keeps trying, and the device row
// is saved beside them.
static void TellSettingsNotSaved(BYTE* pTold, int nResult)
{
    if (*pTold)
        return;
    *pTold = 1;
    // The flag is already set when the box opens, so another failed save while it is up returns
    // early instead of opening a second one.
    TellNotSaved("The settings could not be saved.",
                 "Not enough space:\nthe settings could not be saved.", nResult);
}

int APPSTATE::SaveSettings()
{
    // Until the load has run, the variables may still hold their defaults, and writing them would
    // replace the user's saved row.
    if (!bLoaded)
        return 0;
    // The tick restarts even if this attempt fails. With bModified set again below, auto-save then
    // waits another 10,000 ms before retrying instead of trying on every call.
    nChangeTick = ZQOSGetTickCount();
    bModified = 0;
    BITWRITER writer;
    Serialize(&writer);
    // Fills up the last partly used byte, so that the byte count passed to Insert covers every
    // written bit.
    writer.AlignToByte();
    // Delete and insert form one unit: the old row may only disappear once the new one is
    // committed. Each step runs only if the one before succeeded, and nResult keeps the first
    // error.
    SQLTRANSACTION transaction(&theUserDB);
    int nResult = transaction.GetBeginResult();
    if (nResult == SQLITE_OK)
        nResult = theUserDB.DeleteAll(SETTINGS_TABLE);
    if (nResult == SQLITE_OK)
        nResult = theUserDB.Insert(SETTINGS_TABLE, SETTINGS_F1, NowSeconds(), ROW_HEADER,
                                   ROW_HEADER_LENGTH, writer.GetBuffer(),
                                   int(writer.GetByteCount()), nullptr);
    if (nResult == SQLITE_OK)
        nResult = transaction.Commit();
    if (nResult == SQLITE_OK) {
        bToldNotSaved = 0;
        return 1;
    }
    bModified = 1; // the old row stays; auto-save tries again
    DebugPrint(u"Saving the settings failed (%d); the saved settings stay as they were", nResult);
    TellSettingsNotSaved(&bToldNotSaved, nResult);
    return 0;
}

void TellNotSaved(const char* szKey, const char* szFullKey, int nResult)
{
    // SQLite's extended result codes carry the primary code in their low byte. The mask makes any
    // variant of SQLITE_FULL count as lack of space, while 778, a write error, reduces to 10 and
    // does not.
    TellFileNotSaved(szKey, szFullKey, (nResult & 0xFF) == SQLITE_FULL);
}

void TellFileNotSaved(const char* szKey, const char* szFullKey, bool bNoSpace)
{
    // The dictionary answers in a buffer that the next lookup reuses.
    std::u16string sText = theDictionary.Translate(bNoSpace ? szFullKey : szKey);
    std::u16string sTitle = theDictionary.Translate("Not saved");
    ZQOSMessageBox(ZQGetMainWindow(), sText.c_str(), sTitle.c_str(), ZQMB_OK | ZQMB_ICONWARNING);
}

// The first row of a table when its F1 is the given one: a copy of its data (ZQFree) and
// its length. False when there is none or it cannot be read.
static bool ReadFirstRow(const char* szTable, int nF1, BYTE** ppData, int* pLength)
{
    listof<SQLRECORD> lRows;
    if (theUserDB.SelectHeaders(szTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != SQLITE_OK ||
        lRows.GetCount() == 0)
        return false;
    *ppData = nullptr;
    *pLength = 0;
    // The headers supply the row id, and the data is then fetched for that one row. On success the
    // buffer belongs to the caller.
    if (theUserDB.SelectData(szTable, lRows[0]->nRowId, ppData, pLength) != SQLITE_OK)
        return false;
    if (lRows[0]->nF1 == nF1)
        return true;
    // The data was fetched before F1 was compared, so a row with another tag has to be released
    // here.
    ZQFree(*ppData);
    *ppData = nullptr;
    return false;
}

void APPSTATE::LoadSettings()
{
    bool bRead = false;
    BYTE* pData = nullptr;
    int nLength = 0;
    if (ReadFirstRow(SETTINGS_TABLE, SETTINGS_F1, &pData, &nLength)) {
        RAWREADER reader;
        reader.InitBuffer(pData, DWORD(nLength));
        bRead = Deserialize(&reader) != 0;
        if (!bRead)
            DebugPrint(u"Warning: the saved settings cannot be read; the defaults apply");
        ZQFree(pData);
    }
    if (!bRead) {
        // The start positions and the map centre are set only while nFirstStart holds; after that,
        // an unreadable blob leaves the positions in use alone.
        if (nFirstStart) {
            ZQPOINT pt(DEFAULT_START_X, DEFAULT_START_Y);
            if (theSysIni) {
                // Each coordinate falls back on its own, so an ini file naming just one of them
                // still gives a complete point.
                pt.x = theSysIni->GetInt(DEFAULT_START_X, "horiz", "start", 0, 0);
                pt.y = theSysIni->GetInt(DEFAULT_START_Y, "vert", "start", 0, 0);
            }
            ptSavedStartPosition = pt;
            ptStartPosition = pt;
            ptNavRecordStart = pt;
            nLastFixMode = 0;
            ptMapCentre = pt;
        }
        aTrackValues[0] = 666;
        aTrackValues[1] = 999;
        nSelectedMapIndex = 0;
        vDefaultPoiSearchDistance->SetString("300");
    }
    // Outside the branch above, so it follows the start position whether that came from the blob
    // or from the first-start values.
    ptNavRecordSecond = ptStartPosition;
    bSettingsRead = bRead;
    // Set even when nothing could be read; otherwise SaveSettings would refuse forever and a first
    // start could never store its settings.
    bLoaded = 1;
    ZQUIVAR* pToday = Variable("vAdvSettingTodaySliderState");
    // Runs after the blob is applied, since the blob may hold this variable too. Normally the
    // registry then overrides the saved value. With the marker at 3 the saved value is written to
    // the registry instead, and clearing the marker makes that happen once.
    if (nAppRestartMarker == 3) {
        SyncTodayPlugin(pToday, 1);
        nAppRestartMarker = 0;
    } else {
        SyncTodayPlugin(pToday, 0);
    }
}

// ---- The device settings row -----------------------------------------------------------------

static const char* TextOf(const ZQUIVAR* pValue)
{
    // A variable that a script gave another kind reads as empty text. The pointer belongs to the
    // variable, so it must be used before the variable changes.
    return pValue->isString() && pValue->szValue ? pValue->szValue : "";
}

int APPSTATE::SaveDeviceSettings()
{
    BITWRITER writer;
    // Field order and widths must match DEVICEROW::Read. A night mode still at -1, not yet loaded,
    // is stored as 0, day.
    writer.WriteWord(DWORD(nNightMode < 0 ? 0 : nNightMode)).WriteWord(DWORD(nScreenOrientation));
    for (const char* szName : aColorSchemes)
        writer.WriteString(TextOf(Variable(szName)));
    writer.WriteInt(DWORD(IntegerOf(Variable("vForceQVGAMode"))));
    for (const char* szName : aDeviceIntegers)
        writer.WriteInt(DWORD(IntegerOf(Variable(szName))));
    writer.WriteString(szLanguageKey ? szLanguageKey : "");
    writer.WriteString(szVoiceKey ? szVoiceKey : "");
    int nResult = SaveBlob(DEVICE_TABLE, DEVICE_F1, &writer);
    if (nResult == SQLITE_OK)
        return 1;
    // The language, the voice and the display's choices are settings too; without a user
    // database (the skin's checks) there is nothing to tell.
    if (theUserDB.IsOpen())
        TellSettingsNotSaved(&bToldNotSaved, nResult);
    return 0;
}

// The device row's fields as read, applied only when the row is whole.
struct DEVICEROW {
    int nNight = 0, nOrientation = 0;
    bool bLong = false;
    char aszSchemes[4][256] = {};
    int nForceQVGA = 0;
    int anIntegers[DEVICE_INTEGERS] = {};
    char szLanguage[256] = {}, szVoice[256] = {};

    bool Read(const BYTE* pData, int nLength)
    {
        RAWREADER reader;
        reader.InitBuffer(pData, DWORD(nLength));
        nNight = int(reader.Read16());
        nOrientation = int(reader.Read16());
        if (reader.IsOverrun())
            return false;
        // The two 16-bit fields alone take 4 bytes, and such a row counts as whole.
        // LoadDeviceSettings then applies just the night mode and the orientation.
        bLong = nLength > 4;
        if (!bLong)
            return true;
        for (auto& szScheme : aszSchemes)
            reader.ReadString(szScheme, 256);
        nForceQVGA = int(reader.Read32());
        for (int& n : anIntegers)
            n = int(reader.Read32());
        reader.ReadString(szLanguage, 256);
        reader.ReadString(szVoice, 256);
        // One check at the end is enough, because the values sit in this struct and reach the
        // application only when Read returns true.
        return !reader.IsOverrun();
    }
};

void APPSTATE::LoadDeviceSettings()
{
    // Everything is reset first, so a missing or unreadable row leaves day mode, orientation 0 and
    // no language or voice key.
    nNightModeLoaded = 0;
    nNightMode = 0;
    nScreenOrientation = 0;
    SetLanguageKey(nullptr);
    SetVoiceKey(nullptr);
    BYTE* pData = nullptr;
    int nLength = 0;
    if (ReadFirstRow(DEVICE_TABLE, DEVICE_F1, &pData, &nLength)) {
        auto* pRow = new DEVICEROW;
        if (!pRow->Read(pData, nLength)) {
            DebugPrint(u"Warning: the device settings cannot be read; the defaults apply");
        } else {
            nNightMode = nNightModeLoaded = pRow->nNight;
            nScreenOrientation = nScreenOrientationLoaded = pRow->nOrientation;
            if (pRow->bLong) {
                for (int i = 0; i < 4; i++)
                    Variable(aColorSchemes[i])->SetString(pRow->aszSchemes[i]);
                Variable("vForceQVGAMode")->SetInteger(pRow->nForceQVGA);
                // Straight into the payloads: nobody is told (the system configuration
                // reads them later). A variable a script gave another kind keeps it.
                for (int i = 0; i < DEVICE_INTEGERS; i++) {
                    ZQUIVAR* pValue = Variable(aDeviceIntegers[i]);
                    if (pValue->isInteger())
                        pValue->nValue = pRow->anIntegers[i];
                }
                // As read: an empty key stays an empty key.
                ZQFree(szLanguageKey);
                ZQFree(szVoiceKey);
                szLanguageKey = StrDup(pRow->szLanguage);
                szVoiceKey = StrDup(pRow->szVoice);
            }
        }
        delete pRow;
        ZQFree(pData);
    }
    // Done with or without a stored row, and after the integers are in place, because
    // vBackLightCustomOff is one of them.
    pBackLightCustomOff = Variable("vBackLightCustomOff");
    bAppBacklightFlag = IntegerOf(pBackLightCustomOff) != 0;
}

// ---- Named blobs ------------------------------------------------------------------------------

int APPSTATE::SaveBlob(const char* szTable, int nF1, BITWRITER* pWriter)
{
    // This pads the caller's own writer, so anything written to it afterwards would start on a new
    // byte.
    pWriter->AlignToByte();
    SQLTRANSACTION transaction(&theUserDB);
    int nResult = transaction.GetBeginResult();
    if (nResult == SQLITE_OK)
        nResult = theUserDB.DeleteAll(szTable);
    if (nResult == SQLITE_OK)
        nResult = theUserDB.Insert(szTable, nF1, NowSeconds(), ROW_HEADER, ROW_HEADER_LENGTH,
                                   pWriter->GetBuffer(), int(pWriter->GetByteCount()), nullptr);
    if (nResult == SQLITE_OK)
        nResult = transaction.Commit();
    if (nResult != SQLITE_OK)
        DebugPrint(u"Saving %S failed (%d); its row stays as it was", szTable, nResult);
    // Unlike SaveSettings, this only logs a failure; telling the user is left to the caller, as
    // SaveDeviceSettings does.
    return nResult;
}

GEODBRAW* APPSTATE::LoadBlob(const char* szTable, int nF1)
{
    BYTE* pData = nullptr;
    int nLength = 0;
    if (!ReadFirstRow(szTable, nF1, &pData, &nLength))
        return nullptr;
    auto* pRaw = new GEODBRAW;
    // The buffer from ReadFirstRow is handed over, not copied, so it is not freed here. AttachData
    // receives only the pointer, which is why the size is set separately.
    pRaw->AttachData(pData);
    pRaw->nSize = DWORD(nLength);
    return pRaw;
}

// ---- The lists --------------------------------------------------------------------------------

int APPSTATE::SaveHistory()
{
    return pHistory ? pHistory->Save(&theUserDB) : 0;
}

int APPSTATE::SaveCityHistory()
{
    return pCityHistory ? pCityHistory->Save(&theUserDB) : 0;
}

int APPSTATE::SaveCountryHistory()
{
    return pCountryHistory ? pCountryHistory->Save(&theUserDB) : 0;
}

int APPSTATE::SaveCityData(int nMapId, int nSettlementIndex, const char16_t* pName)
{
    if (!pCityHistory)
        return 0;
    // The map file's version is stored with the city; 0 stands for a map that is not found or a
    // map database that does not exist.
    DBFile* pFile = theGeoDB ? theGeoDB->FindFileById(DWORD(nMapId)) : nullptr;
    CITYHISTORYITEM item(pName ? pName : u"", nMapId, nSettlementIndex,
                         pFile ? int32_t(pFile->GetVersion()) : 0);
    pCityHistory->Add(&item);
    return SaveCityHistory();
}

int APPSTATE::SaveCountryData(const char* szCode)
{
    if (!pCountryHistory)
        return 0;
    COUNTRYHISTORYITEM item(szCode ? szCode : "");
    pCountryHistory->Add(&item);
    return SaveCountryHistory();
}

int APPSTATE::ClearCityHistory()
{
    if (!pCityHistory)
        return 0;
    pCityHistory->RemoveAll();
    return SaveCityHistory();
}

void APPSTATE::CreateHistories()
{
    // Deletes any lists already there, so a second call does not leak them. Their unsaved entries
    // are lost.
    DestroyHistories();
    pHistory = new HISTORY;
    pCityHistory = new CITYHISTORY;
    pCountryHistory = new COUNTRYHISTORY;
}

void APPSTATE::DestroyHistories()
{
    delete pHistory;
    delete pCityHistory;
    delete pCountryHistory;
    // Nulling the pointers makes a repeated call harmless and lets the save methods answer 0 once
    // the lists are gone.
    pHistory = nullptr;
    pCityHistory = nullptr;
    pCountryHistory = nullptr;
}

int APPSTATE::ClearPins(MAPPINS* pMapView)
{
    // The table first: when it cannot be emptied, the pins stay everywhere.
    if (!ClearStoredTable(&theUserDB, PIN_TABLE))
        return 0;
    // The history is matched against the pins while the view still lists them, so this loop has to
    // come before Clear.
    for (int i = 0; i < pMapView->lPins.GetCount(); i++)
        if (pHistory)
            pHistory->RemovePin(pMapView->lPins[i]);
    pMapView->lPins.Clear();
    pMapView->UpdatePinButtons();
    pMapView->Refresh(0);
    return 1;
}

// ---- Auto-save, night mode, Today values, resets ----------------------------------------------

void APPSTATE::AutoSave()
{
    // Unsigned difference: the comparison survives the wrap of the tick count.
    if (!bModified || DWORD(ZQOSGetTickCount() - nChangeTick) <= AUTOSAVE_DELAY)
        return;
    ZQOSDebugOutput(u"Auto-save settings\n");
    SaveSettings();
}

void APPSTATE::SetNightMode(int nMode)
{
    if (nMode == nNightMode)
        return;
    nNightMode = nMode;
    ApplyNightMode();
    // The result is not used: if storing fails, the new mode still applies for this run.
    SaveDeviceSettings();
}

void APPSTATE::ApplyNightMode()
{
    // Both 0 and the unread state -1 show day colours; every positive mode shows night colours.
    int bNight = nNightMode > 0 ? 1 : 0;
    if (theGeoDB)
        theGeoDB->SetNightMode(bNight);
    AppSetDayNight(bNight);
}

void APPSTATE::SyncTodayPlugin(ZQUIVAR* pVar, int bWrite)
{
    // The row index is the variable's value: 0 writes the pair 0, 0; 1 writes 1, 1; and 2 writes
    // 1, 2.
    static const DWORD aTable[3][2] = {{0, 0}, {1, 1}, {1, 2}}; // Enabled, DisplayStyle
    if (bWrite) {
        int n = IntegerOf(pVar);
        // Other values have no row in the table and would index outside it, so the registry stays
        // as it is.
        if (n < 0 || n > 2)
            return;
        ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"Enabled", aTable[n][0]);
        ZQRegSetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"DisplayStyle", aTable[n][1]);
        return; // no Today screen here to tell
    }
    // The starting pair 0, 1 matches no row of the table. If both reads leave it as it is, the
    // variable keeps its value, as it does for any other unknown pair.
    DWORD nEnabled = 0, nStyle = 1;
    ZQRegGetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"Enabled", &nEnabled);
    ZQRegGetDwordEx(ZQ_HKEY_LOCAL_MACHINE, TODAY_KEY, u"DisplayStyle", &nStyle);
    for (int n = 0; n < 3; n++) {
        if (aTable[n][0] == nEnabled && aTable[n][1] == nStyle) {
            pVar->SetInteger(n);
            return;
        }
    }
}

void APPSTATE::ResetSettings()
{
    ResetSettingsGroup(0);
    if (!AppIsDeviceModelOrFlag(bEdition))
        return;
    Variable("bShowLabel")->SetInteger(1);
    Variable("bMapTextureFill")->SetInteger(1);
    Variable("vColorSchemeDayZip")->SetString("");
    Variable("vColorSchemeNightZip")->SetString("");
    Variable("vColorSchemeDayName")->SetString("Default Colors");
    Variable("vColorSchemeNightName")->SetString("Default Colors");
    // The colour scheme names are also kept in the device row. Without this save, a later
    // LoadDeviceSettings would bring the old names back.
    SaveDeviceSettings();
    if (theGeoDB) {
        if (theGeoDB->ColorConfig.pActive)
            theGeoDB->ColorConfig.pActive->FreeLists();
        // The active pointer is dropped before the profiles are loaded again, so it cannot keep
        // referring to the profile whose lists were just freed.
        theGeoDB->ColorConfig.pActive = nullptr;
        theGeoDB->ColorConfig.LoadProfiles();
    }
    // Comes last, so that the night mode is applied to the reloaded colours and not to the ones
    // just discarded.
    ApplyNightMode();
}

// ---- The globals ------------------------------------------------------------------------------

void CreateAppGlobals()
{
    delete theSysIni;
    theSysIni = new ZQINIREAD();
    // The lists are deleted by hand before the state, and without saving, so calling this again
    // starts from empty lists.
    if (theState)
        theState->DestroyHistories();
    delete theState;
    theState = new APPSTATE;
    theState->CreateHistories();
}

void DestroyAppGlobals()
{
    if (theState) {
        // The lists must be written before DestroyHistories, and theUserDB must still be usable at
        // this point.
        theState->SaveHistory();
        theState->SaveCityHistory();
        theState->DestroyHistories();
        // The two location slots are reached through GeoDBStoredSlots and are no members of the
        // state, so they are released separately.
        GeoDBFreeStoredSlots();
        delete theState;
        theState = nullptr;
    }
    delete theSysIni;
    theSysIni = nullptr;
}
