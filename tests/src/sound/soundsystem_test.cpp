// The sound system over a mixer that records what it is handed, the platform's fake ticks
// and a program folder of small sound files: the gates, the prompt and alert pump, the
// interface channels, the idle close and the sample cache.
#include "src/sound/soundsystem.h"
#include "src/sound/soundsample.h"
#include "tests/src/sound/soundtesting.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/filesys/zqzipfs.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>

namespace
{
// A snapshot taken when a sample is queued. The name is copied, so it can still be checked after
// the sample cache is emptied, and the volume is the one in force at that moment.
struct QUEUED {
    int nChannel;
    std::string sName;
    int nMasterVolume;
};

// Records every sample it is handed; plays for as long as the test says.
class FAKEMIXER : public SOUNDMIXER
{
public:
    // The sound system makes its own mixer through pfnMakeMixer, so this pointer is how a test
    // reaches it. It names the newest mixer, and has to be read after the SOUNDSYSTEM is
    // constructed.
    FAKEMIXER() { pLast = this; }
    ~FAKEMIXER() override
    {
        // An older mixer destroyed late must not wipe out the pointer to a newer one.
        if (pLast == this)
            pLast = nullptr;
    }
    int Open(int, int nBits, int, int, int nChannelCount) override
    {
        // Counted before the failure check, so refused attempts are included: a 16-bit refusal
        // followed by an 8-bit success gives 2.
        nOpens++;
        if (nBits == 16 ? bFail16 : bFail8)
            return -1;
        bOpen = 1;
        nChannels = nChannelCount;
        return 0;
    }
    void Close() override
    {
        nCloses++;
        bOpen = 0;
    }
    int QueueSample(const SOUNDSAMPLE* pSample, int nChannel) override
    {
        // A closed output refuses and records nothing, so an entry in aQueued also proves that the
        // output was open at the time.
        if (!bOpen)
            return SOUNDMIXER_REFUSED;
        aQueued.push_back({nChannel, pSample->szName ? pSample->szName : "", nMasterVolume});
        return nChannel;
    }
    // Only counted. nPlaying stays as the test set it, so a test that needs silence after a stop
    // has to set it to 0 itself.
    void StopAll() override { nStops++; }
    int IsPlaying() const override { return nPlaying; }
    void SetMasterVolume(int nVolume) override { nMasterVolume = nVolume > 64 ? 64 : nVolume; }

    static FAKEMIXER* pLast;
    // Static because the constructor of SOUNDSYSTEM already opens the mixer: a refusal has to be
    // arranged before the mixer exists. SetUp clears both.
    static int bFail16, bFail8;
    std::vector<QUEUED> aQueued;
    int nPlaying = 0, nOpens = 0, nCloses = 0, nStops = 0;
};
FAKEMIXER* FAKEMIXER::pLast = nullptr;
int FAKEMIXER::bFail16 = 0;
int FAKEMIXER::bFail8 = 0;

// Not reset by SetUp; a test that checks it sets it to 0 first.
int nMixersMade = 0;
SOUNDMIXER* MakeFakeMixer()
{
    nMixersMade++;
    return new FAKEMIXER;
}

// The clock stands still unless a test moves it, so time limits can be checked to the millisecond.
uint32_t nNow = 1000;
uint32_t FakeTicks()
{
    return nNow;
}

// Reads files of the sound folder by name and counts its reads.
class COUNTINGLOADER : public VOICELOADER
{
public:
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) override
    {
        // Counted before the read, so a file that is not there counts too.
        nReads++;
        return theFileSystem->ReadFile(pName, ppData, pSize) == ZQFS_OK;
    }
    int nReads = 0;
};

void WriteFile(const std::string& sPath, const std::string& sBytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(sPath, std::ios::binary) << sBytes;
}

// The first letter matters: NewAllVars gives 1 to names starting with 'b' and 64 to the others.
// The death test below walks this list by index and relies on its six entries.
const char* const aVariables[] = {"bKeySounds",   "bNavVoice",    "bSoundEnabled",
                                  "nSoundVolume", "nVoiceVolume", "nOsVolume"};

class SOUNDSYSTEMTEST : public ::testing::Test
{
protected:
    // The ticks, the mixer factory and the program folder are in place before a test body
    // constructs its SOUNDSYSTEM. Some tests call TearDown and SetUp again in a loop to get a
    // fresh screen for each case.
    void SetUp() override
    {
        nNow = 1000;
        ZQOSSetTickSource(FakeTicks);
        FAKEMIXER::bFail16 = FAKEMIXER::bFail8 = 0;
        SOUNDSYSTEM::pfnMakeMixer = MakeFakeMixer;
        sOldFolder = ZQGetProgramFolderPath();
        sFolder = ZQMakeTempDir("soundsystem");
        std::string sAudio = sFolder + "/audio";
        ASSERT_EQ(mkdir(sAudio.c_str(), 0755), 0);
        const std::string sWav = SoundFixture("pcm16_mono.wav");
        for (const char* sz : {"in", "300", "meters", "turn_left", "!nav_ding", "p1", "p2", "p3",
                               "p4", "p5", "p6", "beep", "over_speed_limit", "off_route", "recalc"})
            WriteFile(sAudio + "/" + sz + ".wav", sWav);
        // The two files of this name differ in sample width, 8-bit in the ".wav", so b8Bit tells
        // which of them was loaded.
        WriteFile(sAudio + "/both.wav", SoundFixture("pcm8_mono.wav"));
        WriteFile(sAudio + "/both.ogg", SoundFixture("mono_1s.ogg"));
        WriteFile(sAudio + "/broken.wav", "RIFF....WAVEdata");
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "main");
    }
    // Undoes the global hooks as well as the objects, so that later tests get the real clock,
    // mixer and program folder. A SOUNDSYSTEM local to a test body or loop pass has already been
    // destroyed when this runs.
    void TearDown() override
    {
        pScreen->Deactivate();
        delete pScreen;
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        SOUNDSYSTEM::pfnMakeMixer = nullptr;
        ZQOSSetTickSource(nullptr);
    }

    ZQUIVAR* NewVar(const char* szName, int nValue)
    {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(szName);
        pVar->SetInteger(nValue);
        pScreen->RegisterVar(pVar);
        // Gives up the creator's reference after the screen has the variable. The returned pointer
        // is borrowed and good only while the screen holds it.
        pVar->Release();
        return pVar;
    }
    void NewAllVars()
    {
        for (const char* sz : aVariables)
            NewVar(sz, sz[0] == 'b' ? 1 : 64);
    }
    // Each entry reads "channel:name", for example "0:in", so one comparison checks channels,
    // names and order together.
    static std::vector<std::string> Names(const std::vector<QUEUED>& a)
    {
        std::vector<std::string> aNames;
        for (const QUEUED& q : a)
            aNames.push_back(std::to_string(q.nChannel) + ":" + q.sName);
        return aNames;
    }

    std::string sFolder, sOldFolder;
    ZQUISCREEN* pScreen = nullptr;
};
} // namespace

TEST_F(SOUNDSYSTEMTEST, EachGateAndItsVariables)
{
    struct CASE {
        const char* szVariable; // set to 0; null: all bound and on
        int bSound, bVoice;
    };
    // Prompts and alerts share the voice gate, and bSoundEnabled closes both gates. An nOsVolume
    // of 0 closes neither, since it sets the output volume and is not a gate.
    const CASE aCases[] = {
        {nullptr, 1, 1},     {"bSoundEnabled", 0, 0}, {"bKeySounds", 0, 1}, {"nSoundVolume", 0, 1},
        {"bNavVoice", 1, 0}, {"nVoiceVolume", 1, 0},  {"nOsVolume", 1, 1},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szVariable ? c.szVariable : "all on");
        // The test framework has already run SetUp once. Starting over keeps one case's variables
        // from being registered on top of the last one's.
        TearDown();
        SetUp();
        NewAllVars();
        SOUNDSYSTEM sound(nullptr);
        sound.RegVars(pScreen);
        // Set after RegVars, so the gates have to read the variable's present value and not one
        // remembered from binding.
        if (c.szVariable)
            pScreen->FindVar(c.szVariable)->SetInteger(0);
        EXPECT_EQ(sound.CanPlaySound(), c.bSound);
        EXPECT_EQ(sound.CanPlayVoice(), c.bVoice);
        // PlaySound returns the channel, not a flag, hence the comparison with 0.
        EXPECT_EQ(sound.PlaySound("beep") != 0, c.bSound == 1);
        EXPECT_EQ(sound.QueueVoice("in", nullptr), c.bVoice);
        EXPECT_EQ(sound.PlayAlert("off_route"), c.bVoice);
    }
}

TEST_F(SOUNDSYSTEMTEST, UnboundVariablesCountAsOnAndFullVolume)
{
    SOUNDSYSTEM sound(nullptr);
    EXPECT_EQ(sound.CanPlaySound(), 1);
    EXPECT_EQ(sound.CanPlayVoice(), 1);
    EXPECT_EQ(sound.GetSoundVolume(), 64);
    EXPECT_EQ(sound.GetVoiceVolume(), 64);
    ZQINIREAD ini;
    SOUNDSYSTEM off(&ini); // an empty "sys.txt": sound stays on
    EXPECT_NE(off.pMixer, nullptr);
}

TEST_F(SOUNDSYSTEMTEST, SoundOffInTheSettingsBuildsNoMixer)
{
    const std::string sIni = sFolder + "/sys.txt";
    WriteFile(sIni, "[debug]\nsound = 0\n");
    ZQINIREAD ini;
    // The name is relative and is found because SetUp made sFolder the program folder.
    ASSERT_TRUE(ini.LoadA("sys.txt"));
    SOUNDSYSTEM sound(&ini);
    EXPECT_EQ(sound.pMixer, nullptr);
    EXPECT_EQ(sound.CanPlaySound(), 0);
    EXPECT_EQ(sound.PlaySound("beep"), 0);
    // Activating must not build the mixer that the setting ruled out.
    sound.Activate();
    EXPECT_EQ(sound.pMixer, nullptr);
}

TEST_F(SOUNDSYSTEMTEST, RegVarsAppliesTheOutputVolumeAndTheMute)
{
    NewAllVars();
    // Above the 64 that the other volumes reach: binding must leave 200 as it is, and must not
    // turn a muted system on. SetMute works on bSoundEnabled the other way round, so SetMute(0)
    // stores 1.
    pScreen->FindVar("nOsVolume")->SetInteger(200);
    pScreen->FindVar("bSoundEnabled")->SetInteger(0);
    SOUNDSYSTEM sound(nullptr);
    sound.RegVars(pScreen);
    EXPECT_EQ(sound.nOsVolume->GetInteger(), 200);
    EXPECT_EQ(sound.bSoundEnabled->GetInteger(), 0);
    sound.SetMute(0);
    EXPECT_EQ(sound.bSoundEnabled->GetInteger(), 1);
}

TEST_F(SOUNDSYSTEMTEST, FivePartsGoTogetherAndASixthWaitsForSilence)
{
    SOUNDSYSTEM sound(nullptr);
    FAKEMIXER* pMixer = FAKEMIXER::pLast;
    ASSERT_NE(pMixer, nullptr);
    sound.SetVolumeBoost(10);
    for (const char* sz : {"!nav_ding", "in", "300", "meters", "turn_left"})
        EXPECT_EQ(sound.QueueVoice(sz, nullptr), 1);
    EXPECT_TRUE(pMixer->aQueued.empty()) << "nothing plays before the update";
    sound.Update();
    EXPECT_EQ(Names(pMixer->aQueued), (std::vector<std::string>{"0:!nav_ding", "0:in", "0:300",
                                                                "0:meters", "0:turn_left"}));
    EXPECT_EQ(pMixer->aQueued[0].nMasterVolume, 64) << "64 + 10, capped";
    // -1 while the prompt has not been seen to end; the mixer falling silent is noticed only in
    // Update.
    EXPECT_EQ(sound.GetTimeSinceVoice(), -1);
    // From here the mixer counts as busy, so p6 stays in the voice queue through the next update
    // and goes out with the first update that finds silence.
    pMixer->nPlaying = 1;
    sound.QueueVoice("p6", nullptr);
    sound.Update();
    EXPECT_EQ(pMixer->aQueued.size(), 5u);
    pMixer->nPlaying = 0;
    sound.Update();
    ASSERT_EQ(pMixer->aQueued.size(), 6u);
    EXPECT_EQ(pMixer->aQueued[5].sName, "p6");
    // The end of the prompt is stamped by the update that finds silence and an empty queue, here
    // at 5000, and not when the last part was queued. At 5250 that makes 250.
    nNow = 5000;
    sound.Update(); // silent, nothing queued: the prompt has ended
    nNow = 5250;
    EXPECT_EQ(sound.GetTimeSinceVoice(), 250);
}

TEST_F(SOUNDSYSTEMTEST, AlertsPlayOneAtATimeAfterTheVoice)
{
    SOUNDSYSTEM sound(nullptr);
    FAKEMIXER* pMixer = FAKEMIXER::pLast;
    // PlayAlert itself starts the alert when the mixer is silent, without waiting for an update.
    EXPECT_EQ(sound.PlayAlert("over_speed_limit"), 1);
    EXPECT_EQ(Names(pMixer->aQueued), (std::vector<std::string>{"0:over_speed_limit"}))
        << "played at once into the silence";
    EXPECT_EQ(sound.bAlertPlaying, 1);
    pMixer->nPlaying = 1;
    EXPECT_EQ(sound.PlayAlert("off_route"), 1);
    // Queued after the alert "off_route" but played before it.
    sound.QueueVoice("recalc", nullptr);
    sound.Update();
    EXPECT_EQ(pMixer->aQueued.size(), 1u) << "both wait for silence";
    pMixer->nPlaying = 0;
    sound.Update();
    EXPECT_EQ(pMixer->aQueued.back().sName, "recalc") << "voice first";
    EXPECT_EQ(sound.bAlertPlaying, 0);
    // nPlaying is still 0, so this update finds silence again and takes the waiting alert. One
    // update hands over either the voice queue or one alert, not both.
    sound.Update();
    EXPECT_EQ(pMixer->aQueued.back().sName, "off_route");
    EXPECT_EQ(sound.bAlertPlaying, 1);
    EXPECT_EQ(sound.lAlertQueue.GetCount(), 0);
}

TEST_F(SOUNDSYSTEMTEST, ClearingAQueueStopsOnlyWhatItPlays)
{
    SOUNDSYSTEM sound(nullptr);
    FAKEMIXER* pMixer = FAKEMIXER::pLast;
    sound.PlayAlert("off_route");
    // With the mixer busy, the prompt and the second alert stay in their queues, and there is
    // something to stop.
    pMixer->nPlaying = 1;
    sound.QueueVoice("in", nullptr);
    sound.PlayAlert("over_speed_limit");
    // The argument 1 asks for a stop too, but the queue is emptied in either case. The stop
    // happens only when the sound now playing came from the queue being cleared, which is the
    // alert queue here.
    sound.ClearVoiceQueue(1); // an alert plays: not stopped
    EXPECT_EQ(pMixer->nStops, 0);
    EXPECT_EQ(sound.lVoiceQueue.GetCount(), 0);
    sound.ClearAlertQueue(1);
    EXPECT_EQ(pMixer->nStops, 1);
    EXPECT_EQ(sound.lAlertQueue.GetCount(), 0);
}

TEST_F(SOUNDSYSTEMTEST, InterfaceSoundsTakeChannelsTwoToFifteenThenOne)
{
    SOUNDSYSTEM sound(nullptr);
    FAKEMIXER* pMixer = FAKEMIXER::pLast;
    std::vector<int> aChannels;
    // Fourteen sounds fill channels 2 to 15, the fifteenth takes 1 and the sixteenth starts again
    // at 2. Channel 0 is left out, as prompts and alerts play there.
    for (int i = 0; i < 16; i++)
        aChannels.push_back(sound.PlaySound("beep"));
    EXPECT_EQ(aChannels, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2}));
    EXPECT_EQ(sound.PlayVoiceNow("beep"), 3) << "voice samples played at once share the turn";
    EXPECT_EQ(pMixer->aQueued.size(), 17u);
    // 0 can mean failure because interface sounds are not given channel 0.
    EXPECT_EQ(sound.PlaySound("nothing_of_that_name"), 0);
}

TEST_F(SOUNDSYSTEMTEST, OggWinsOverWavAndBrokenFilesPlayNothing)
{
    SOUNDSYSTEM sound(nullptr);
    SOUNDSAMPLE* pSample = sound.LoadSample("both", nullptr);
    ASSERT_NE(pSample, nullptr);
    // The 16-bit result shows that the ".ogg" was taken; 22,050 frames at 22,050 a second are its
    // one second.
    EXPECT_EQ(pSample->b8Bit, 0);
    EXPECT_EQ(pSample->nSampleRate, 22050);
    EXPECT_EQ(pSample->nFrames, 22050);
    EXPECT_EQ(sound.LoadSample("broken", nullptr), nullptr);
    EXPECT_EQ(sound.lSampleCache.GetCount(), 1) << "a refused file is not cached";
}

TEST_F(SOUNDSYSTEMTEST, NamesOutsideTheSoundFolderLoadNothing)
{
    SOUNDSYSTEM sound(nullptr);
    // A playable file really lies one level above the sound folder, so a null for "../outside"
    // comes from the name being refused and not from a missing file.
    WriteFile(sFolder + "/outside.wav", SoundFixture("pcm16_mono.wav"));
    for (const char* sz : {"../outside", "/etc/passwd", "a/../../outside", "\\outside", "c:x", ""})
        EXPECT_EQ(sound.LoadSample(sz, nullptr), nullptr) << sz;
    // One character below the limit that the death test at 200 checks: a name this long is looked
    // up and simply not found.
    EXPECT_EQ(sound.LoadSample(std::string(199, 'x').c_str(), nullptr), nullptr)
        << "199 characters are a name, of no file here";
}

TEST_F(SOUNDSYSTEMTEST, TheCacheKeepsEachSampleOnceUntilStopAll)
{
    SOUNDSYSTEM sound(nullptr);
    COUNTINGLOADER loader;
    SOUNDSAMPLE* pFirst = sound.LoadSample("in", nullptr);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(sound.LoadSample("in", nullptr), pFirst);
    // The same name through another loader is a separate entry, so a voice pack's "in" cannot be
    // mistaken for the one in the sound folder. The cache therefore holds two samples below.
    SOUNDSAMPLE* pPacked = sound.LoadSample("in", &loader);
    ASSERT_NE(pPacked, nullptr);
    EXPECT_NE(pPacked, pFirst) << "a loader's files are its own";
    EXPECT_EQ(sound.LoadSample("in", &loader), pPacked);
    EXPECT_EQ(loader.nReads, 2) << "\".ogg\" missing, then \".wav\"; not again";
    EXPECT_EQ(sound.lSampleCache.GetCount(), 2);
    sound.StopAll();
    EXPECT_EQ(sound.lSampleCache.GetCount(), 0);
    EXPECT_EQ(FAKEMIXER::pLast->nStops, 1);
}

TEST_F(SOUNDSYSTEMTEST, TheOutputClosesAfterThreeSecondsOfSilence)
{
    SOUNDSYSTEM sound(nullptr);
    FAKEMIXER* pMixer = FAKEMIXER::pLast;
    EXPECT_EQ(pMixer->nOpens, 1);
    sound.Update();
    // The first silent update only notes the time. Closing takes more than 3,000 ms from there:
    // 4000 - 1000 is exactly 3,000 and keeps the output open, 4001 gives 3,001 and closes it.
    EXPECT_EQ(sound.nIdleSince, 1000u);
    nNow = 4000;
    sound.Update();
    EXPECT_EQ(sound.bActive, 1) << "3,000 ms are not more than 3,000";
    nNow = 4001;
    sound.Update();
    EXPECT_EQ(sound.bActive, 0);
    EXPECT_EQ(sound.bDeviceOpen, 0);
    EXPECT_EQ(pMixer->nCloses, 1);
    // Closing releases the device but keeps the mixer object, so the reopening below shows up as a
    // second Open on the same fake.
    EXPECT_EQ(FAKEMIXER::pLast, pMixer) << "the mixer stays";
    ASSERT_NE(sound.LoadSample("in", nullptr), nullptr);
    // Closed for idleness: nothing plays, so nothing is stopped, but the cache is emptied (a
    // voice chosen now must not speak the old voice's prompts).
    sound.StopAll();
    EXPECT_EQ(pMixer->nStops, 0);
    EXPECT_EQ(sound.lSampleCache.GetCount(), 0);
    // A sound played while the output is closed reopens it first, and clears the idle time so that
    // the count starts afresh.
    EXPECT_EQ(sound.PlaySound("beep"), 2);
    EXPECT_EQ(sound.bActive, 1);
    EXPECT_EQ(pMixer->nOpens, 2);
    EXPECT_EQ(sound.nIdleSince, 0u);
}

TEST_F(SOUNDSYSTEMTEST, TicksThatWrapStillCountAsElapsed)
{
    // From 0xFFFFFF00 to 3000 is 256 + 3,000 = 3,256 ms in unsigned 32-bit arithmetic, more than
    // the limit. Comparing the two times directly would put the later one first and the output
    // would stay open.
    nNow = 0xFFFFFF00u;
    SOUNDSYSTEM sound(nullptr);
    sound.Update();
    nNow = 3000;
    sound.Update();
    EXPECT_EQ(sound.bActive, 0);
}

TEST_F(SOUNDSYSTEMTEST, NoVoiceQueuesNothingAndKeepsTheOutputOpen)
{
    NewAllVars();
    SOUNDSYSTEM sound(nullptr);
    sound.RegVars(pScreen);
    pScreen->FindVar("bNavVoice")->SetInteger(0);
    EXPECT_EQ(sound.QueueVoice("in", nullptr), 0);
    EXPECT_EQ(sound.PlayAlert("off_route"), 0);
    sound.Update();
    // Far beyond the idle limit, yet with the voice switched off the output stays open.
    nNow += 100000;
    sound.Update();
    EXPECT_EQ(sound.bActive, 1);
    EXPECT_TRUE(FAKEMIXER::pLast->aQueued.empty());
    EXPECT_EQ(sound.PlaySound("beep"), 2) << "interface sounds go on";
}

TEST_F(SOUNDSYSTEMTEST, AnOutputThatWillNotOpenIsTriedAgainLater)
{
    // Set before the constructor runs, since that is where the output is first opened. One mixer
    // is asked twice, for 16 and then for 8 bits, which is why nOpens is 2 on a single object.
    FAKEMIXER::bFail16 = 1;
    {
        SOUNDSYSTEM sound(nullptr);
        EXPECT_EQ(FAKEMIXER::pLast->nOpens, 2) << "16-bit, then 8-bit";
        EXPECT_EQ(sound.bDeviceOpen, 1);
    }
    FAKEMIXER::bFail8 = 1;
    SOUNDSYSTEM sound(nullptr);
    EXPECT_EQ(sound.pMixer, nullptr);
    // A machine without a sound device: the ticks do not try again, a sound does.
    nMixersMade = 0;
    for (int i = 0; i < 100; i++) {
        nNow += 20;
        sound.Update();
    }
    EXPECT_EQ(nMixersMade, 0) << "no output is opened on a tick";
    // A sound that finds no output tries to build one, fails and is dropped. A prompt makes the
    // same attempt, but stays queued and reports 1.
    EXPECT_EQ(sound.PlaySound("beep"), 0);
    EXPECT_EQ(nMixersMade, 1);
    EXPECT_EQ(sound.QueueVoice("in", nullptr), 1) << "a prompt waits for an output";
    EXPECT_EQ(nMixersMade, 2);
    sound.Update();
    EXPECT_EQ(nMixersMade, 2);
    FAKEMIXER::bFail16 = FAKEMIXER::bFail8 = 0;
    // This sound builds the working output and is queued first. The update that follows then hands
    // over the prompt that has waited since the failure, as the second entry.
    EXPECT_EQ(sound.PlaySound("beep"), 2);
    sound.Update();
    ASSERT_EQ(FAKEMIXER::pLast->aQueued.size(), 2u);
    EXPECT_EQ(FAKEMIXER::pLast->aQueued[1].sName, "in") << "the waiting prompt is spoken";
}

TEST(SOUNDSYSTEMTOOLS, CopyStringCopiesWholeTexts)
{
    // The copy is made with new[] and belongs to the caller, who frees it with delete[]; a null
    // text gives null back.
    char* sz = CopyString("turn_left");
    EXPECT_STREQ(sz, "turn_left");
    delete[] sz;
    EXPECT_EQ(CopyString(nullptr), nullptr);
}

using SOUNDSYSTEMDeathTest = SOUNDSYSTEMTEST;

// EXPECT_DEATH runs its statement in a child process, so this process survives each failure and
// the loop can go through the six variables. The pattern names the missing one, which shows that
// the right check fired.
TEST_F(SOUNDSYSTEMDeathTest, AMissingVariableIsFatal)
{
    for (int nMissing = 0; nMissing < 6; nMissing++) {
        SCOPED_TRACE(aVariables[nMissing]);
        TearDown();
        SetUp();
        for (int i = 0; i < 6; i++) {
            if (i != nMissing)
                NewVar(aVariables[i], 1);
        }
        SOUNDSYSTEM sound(nullptr);
        EXPECT_DEATH(sound.RegVars(pScreen), std::string(aVariables[nMissing]) + " != NULL");
    }
}

TEST_F(SOUNDSYSTEMDeathTest, ANameOf200CharactersIsFatal)
{
    SOUNDSYSTEM sound(nullptr);
    // The pattern is a regular expression, so the parentheses are escaped. The check wants fewer
    // than 200 characters, which makes 200 the first length to fail.
    EXPECT_DEATH(sound.LoadSample(std::string(200, 'x').c_str(), nullptr),
                 "strlen\\(filename\\)<200");
}

namespace
{
// The members of a zip archive in the program folder, as a voice pack's reader gives them.
class ZIPLOADER : public VOICELOADER
{
public:
    // The archive is opened by a name relative to the program folder, which has to be set first.
    // bOpen keeps the outcome for the test to check, as a constructor returns nothing.
    explicit ZIPLOADER(const char* szArchive) { bOpen = zip.OpenArchiveA(szArchive) == ZQFS_OK; }
    int ReadFile(const char16_t* pName, BYTE** ppData, int* pSize) override
    {
        return zip.ReadFile(pName, ppData, pSize) == ZQFS_OK;
    }
    ZQZIPFS zip;
    bool bOpen = false;
};

void CopyFile(const std::string& sFrom, const std::string& sTo)
{
    WriteFile(sTo, ZQReadFileText(sFrom));
}
} // namespace

// Runs the real mixer instead of the fake, with its output captured to a WAV file by the setting
// in "sys.txt". The test works out for itself which frames each part should give, then looks for
// them in the capture, back to back with silence on both sides.
TEST(SOUNDSYSTEMCAPTURE, APromptFromThePackIsOneBurstFrameForFrame)
{
    const std::string sOldFolder = ZQGetProgramFolderPath();
    const std::string sFolder = ZQMakeTempDir("capture");
    WriteFile(sFolder + "/sys.txt", "[debug]\nsound_capture = \"capture.wav\"\n");
    CopyFile(ZQ_APP_DIR "/voice/english_m1_us.zip", sFolder + "/voice.zip");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    ZQOSSetWaitSource(SoundQuickWait);
    static const char* const aParts[] = {"!nav_ding", "in", "300", "meters", "turn_left"};
    std::vector<std::vector<int16_t>> aExpected;
    {
        ZQINIREAD ini;
        ASSERT_TRUE(ini.LoadA("sys.txt"));
        ZIPLOADER loader("voice.zip");
        ASSERT_TRUE(loader.bOpen);
        SOUNDSYSTEM sound(&ini);
        ASSERT_NE(sound.pMixer, nullptr);
        // Decoded beforehand: the output thread runs faster than the clock here, and would
        // otherwise finish a part while the next one is still being decoded.
        for (const char* sz : aParts)
            ASSERT_NE(sound.LoadSample(sz, &loader), nullptr);
        for (const char* sz : aParts)
            ASSERT_EQ(sound.QueueVoice(sz, &loader), 1);
        // One update hands over the five parts together; separate updates would leave room for a
        // gap between them.
        sound.Update();
        // Polls for at least 20 seconds in the worst case, and the assertion after it tells a
        // timeout from a finished prompt.
        for (int i = 0; i < 20000 && sound.pMixer->IsPlaying(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(sound.pMixer->IsPlaying(), 0);
        // Each sample as the mixer steps through it at the output rate.
        for (const char* sz : aParts) {
            const SOUNDSAMPLE* pSample = sound.LoadSample(sz, &loader);
            ASSERT_NE(pSample, nullptr);
            ASSERT_EQ(pSample->bStereo, 0);
            // The step is in 1/256 of a frame for each output frame: 22,050 gives 256, one frame
            // at a time, while 11,025 would give 128 and play each frame twice. The loop takes the
            // frame at nPos >> 8 without interpolating, and has to match the mixer's rounding for
            // the comparison to hold.
            const uint64_t nStep = uint64_t(pSample->nSampleRate) * 65536 / (22050 * 256);
            const int16_t* p = reinterpret_cast<const int16_t*>(pSample->pData);
            std::vector<int16_t> a;
            for (uint64_t nPos = 0; nPos < uint64_t(pSample->nFrames) * 256; nPos += nStep)
                a.push_back(p[nPos >> 8]);
            aExpected.push_back(a);
        }
    }
    // Reached after the inner scope has destroyed the sound system and the loader, which both need
    // the file system deleted next.
    ZQOSSetWaitSource(nullptr);
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder(sOldFolder.c_str());

    const std::string sWav = ZQReadFileText(sFolder + "/capture.wav");
    ASSERT_GT(sWav.size(), 44u);
    // The header takes 44 bytes, and the data size in its last field has to match what was really
    // written.
    EXPECT_EQ(SoundU32(sWav, 40), sWav.size() - 44);
    EXPECT_EQ(SoundU16(sWav, 34), 16);
    const int16_t* pOut = reinterpret_cast<const int16_t*>(sWav.data() + 44);
    const size_t nOut = (sWav.size() - 44) / 2;
    // The notes: one line a part, at the frame where it starts.
    std::istringstream notes(ZQReadFileText(sFolder + "/capture.wav.txt"));
    std::vector<uint64_t> aStarts;
    std::vector<std::string> aNames;
    uint64_t nFrame = 0;
    std::string sName;
    // Each line is a frame number and a name, and reading stops at the first line that does not
    // give both.
    while (notes >> nFrame >> sName) {
        aStarts.push_back(nFrame);
        aNames.push_back(sName);
    }
    // Also guards the indexing below: with the five names matched, aStarts holds five entries too.
    ASSERT_EQ(aNames, std::vector<std::string>(std::begin(aParts), std::end(aParts)));
    // Starts at the first part's noted frame and moves on by each part's length, so a gap or an
    // overlap shows as a difference from the next noted start. Frames serve directly as sample
    // indexes because the capture has one channel.
    size_t nAt = size_t(aStarts[0]);
    for (size_t i = 0; i < aExpected.size(); i++) {
        SCOPED_TRACE(aParts[i]);
        EXPECT_EQ(aStarts[i], nAt) << "back to back";
        // Checked before the pointers are formed, so that a capture cut short fails here and is
        // not read beyond its end.
        ASSERT_LE(nAt + aExpected[i].size(), nOut);
        EXPECT_EQ(std::vector<int16_t>(pOut + nAt, pOut + nAt + aExpected[i].size()), aExpected[i]);
        nAt += aExpected[i].size();
    }
    // Silence around the one burst.
    EXPECT_EQ(std::count(pOut, pOut + aStarts[0], 0), std::ptrdiff_t(aStarts[0]));
    EXPECT_EQ(std::count(pOut + nAt, pOut + nOut, 0), std::ptrdiff_t(nOut - nAt));
}
