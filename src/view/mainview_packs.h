#pragma once
// What the main screen's language, voice, colour-scheme, country, map-information and
// user-database commands share with the start-language screen and their tests.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>
#include <string>
#include <vector>

class GEODB;
class VOICEPACK;
struct ZQUIKEYPANEL;

// The voice and alert queues emptied when a prompt is playing, then every channel stopped.
void MainViewStopSound();
// A test sentence's words: split at blanks, empty words dropped, each cut to 127 characters.
std::vector<std::string> MainViewSplitTestSentence(const char* szSentence);
// Queues the voice's test sentence as one prompt; the number of words queued.
int MainViewQueueTestSentence(VOICEPACK* pVoice);
// A size in bytes as the map information shows it ("2,000,005 bytes").
void MainViewFormatSize(int64_t nBytes, char16_t* pOut, int nCapacity);
// The picture name of a map's marker: the marker when it is 1 to 65 characters of letters,
// digits, "_" and "-", else "ZERV".
void MainViewPictureMarker(const char16_t* pMarker, char* szOut, int nCapacity);
// Activates the current voice; when that fails the previous key is put back and activated
// again, and 0 is answered.
int MainViewActivateVoiceOrRestore(const char* szPreviousKey);
// The keyboard panels whose filter words (comma-separated) neither begin the interface
// language's key (any case) nor occur in an open map's info word are hidden; panels already
// hidden or without words stay as they are.
void MainViewFilterPanels(std::vector<ZQUIKEYPANEL>* plPanels, const char* szLanguage,
                          const std::vector<std::string>& aMapInfos);
// The settings saved and the user database copied over its backup; 1 when replaced.
int MainViewBackupUserDatabase();
// The main screen's restore: when the database and its backup are there and the backup is a
// sound user database, quits with restart code 3 (the copy runs once the database is closed)
// and answers 1; else 0, and the caller runs its failure script.
int MainViewRestoreUserDatabase();
// The statistics of the road networks of the country of map file nFile, over every open map
// of that country: areas, road kilometres, POIs and junctions/segments per road level, as the
// map information's four lines. A network that breaks one of its rules (a junction without
// roads or joined to itself, a road without speed, a motorway's form of way outside class 0)
// ends the program with the rule's text.
void MainViewMapStatistics(GEODB* pDb, int nFile, std::u16string aLines[4]);
