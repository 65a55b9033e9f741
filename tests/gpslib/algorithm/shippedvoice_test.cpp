/*
 * Loads the voice tables from data/config into a test program folder and checks what ITINERCONFIG
 * says with them. PutShippedTables has to run before LoadVoiceCommands, and rule names are turned
 * into indexes after a load. One test drives a whole approach, in which a single VOCALSTATE
 * carries what was said from one distance to the next; the other gives a new state one evaluation
 * per case. LEFTAFTER supplies the manoeuvre behind "then" in both.
 */
#include <gtest/gtest.h>

#include "gpslib/algorithm/itinerconfig.h"
#include "tests/gpslib/algorithm/voicetesting.h"
#include "tests/tools/tempdir.h"

#include <string>
#include <vector>

namespace
{

const char* const aShippedTables[] = {
    "angles.csv",      "guidance.csv",  "lights.csv",       "commands.csv",     "commands_yd.csv",
    "commands_ft.csv", "distances.csv", "distances_yd.csv", "distances_ft.csv",
};

// The program folder with the shipped tables.
void PutShippedTables(const TABLEFOLDER& folder)
{
    for (const char* szName : aShippedTables) {
        std::string sText = ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName);
        // A table that reads as empty ends the copying here. The assertion returns from this
        // helper only, not from the test that called it.
        ASSERT_FALSE(sText.empty()) << szName;
        folder.Put(std::string("config/") + szName, sText);
    }
}

// The following manoeuvre: a left turn 150 m after the current one.
class LEFTAFTER : public NEXTMANEUVERPROVIDER
{
public:
    explicit LEFTAFTER(int nRule) : nRule(nRule) {}
    int FillNextManeuver(VOCALSTATE* pState) override
    {
        // The state is filled as for an approach that has said nothing yet: -2 marks the restart,
        // cleared variables keep conditions from an earlier use out, and crossing -1 means that
        // there is no count.
        pState->nRule = nRule;
        pState->nLastEntry = -2;
        for (int32_t& v : pState->nVariables)
            v = 0;
        pState->nDistance = 150;
        pState->nCrossingNum = -1;
        return 1;
    }
    int nRule;
};

// A right turn approached from 2500 m at 50 km/h, one evaluation every 50 m (3.6 s), the
// silence counted from the last thing said: what is said, as "<metres>: <samples>" lines.
std::string ScriptedApproach(ITINERCONFIG& config)
{
    VOCALSTATE state;
    state.nRule = config.FindCommandIndex("turn_right");
    state.nLastEntry = -2;
    LEFTAFTER next(config.FindCommandIndex("turn_left"));
    // A minute of silence at the start keeps an ordinary minsilence condition from holding back
    // the first announcement.
    int nSilence = 60000;
    std::string sSaid;
    for (int nDistance = 2500; nDistance >= 0; nDistance -= 50) {
        state.nDistance = nDistance;
        state.nSpeed = 50;
        state.nSilence = nSilence;
        state.nExitNum = 0;
        // The count exists from 400 m inwards, so no expected text can name a crossing before
        // that.
        state.nCrossingNum = nDistance <= 400 ? 2 : -1;
        state.nCrossingDist = nDistance;
        state.bThenMode = 0;
        state.nThenId = -1;
        valuelistof<const char*> lSay;
        if (config.ProcessVocalState(lSay, &state, &next) >= 0) {
            sSaid += std::to_string(nDistance) + ": " + Joined(lSay) + "\n";
            // The reset comes before the step is added: after an announcement at 2000 m the
            // evaluation at 1950 m sees 3600 ms and the one at 1900 m 7200 ms.
            nSilence = 0;
        }
        nSilence += 3600;
    }
    return sSaid;
}

} // namespace

TEST(VOCALSTATE, TheShippedTablesInEachUnitSystem)
{
    struct UNITCASE {
        int nUnit;
        const char* szGolden;
    };
    // The number before the colon is the loop's distance in metres whatever the unit; only the
    // words follow the tables. A mile is 1609 m and 50 km/h covers about 42 m in three seconds, so
    // 1650 is the first 50 m step within 1609 + 42 = 1651.
    const UNITCASE aCases[] = {
        {2, "2000: in 2 kilometers turn_right\n"
            "800: in 800 meters turn_right\n"
            "300: turn_right at_the 2nd crossing then turn_left\n"
            "50: turn_right now\n"},
        {1, "1650: in 1 mile turn_right\n"
            "800: in half_a_mile turn_right\n"
            "400: turn_right at_the 2nd crossing then turn_left\n"
            "50: turn_right now\n"},
        {4, "1650: in 1 mile turn_right\n"
            "800: in half_a_mile turn_right\n"
            "300: turn_right at_the 2nd crossing then turn_left\n"
            "50: turn_right now\n"},
    };
    TABLEFOLDER folder;
    PutShippedTables(folder);
    ITINERCONFIG config;
    // One config is loaded three times in a row, so entries left from the previous unit could show
    // up in the next expected text.
    for (const UNITCASE& c : aCases) {
        SCOPED_TRACE(c.nUnit);
        config.LoadVoiceCommands(c.nUnit);
        EXPECT_EQ(config.nUnitType, c.nUnit);
        // Every rule of the guidance table has its command.
        for (int i = 0; i < config.lGuidanceRules.GetCount(); i++) {
            int id = config.lGuidanceRules[i]->id;
            bool bFound = false;
            for (int r = 0; r < config.lCommandRules.GetCount() && !bFound; r++)
                bFound = config.lCommandRules[r]->guidance_id == id;
            EXPECT_TRUE(bFound) << config.lGuidanceRules[i]->name;
        }
        EXPECT_EQ(ScriptedApproach(config), c.szGolden);
    }
}

TEST(VOCALSTATE, TheShippedMetricTablesAtFirstSight)
{
    struct FIRSTCASE {
        const char* szRule;
        int nDistance, nExit, nCrossing;
        const char* szSay;
    };
    // The rules none and roundabout_exit must be known, as the check of nRule below demands, and
    // still say nothing at 250 m.
    const FIRSTCASE aCases[] = {
        {"roundabout", 250, 3, -1,
         "in 250 meters at_the_roundabout take_the 3rd exit then turn_left"},
        {"roundabout", 1500, 0, -1, "in 1_and_a_half kilometers enter_the_roundabout"},
        {"roundabout", 30, 1, -1, "take_the 1st exit now"},
        {"destination", 1500, 0, -1, "in 1_and_a_half kilometers you_reach_your_destination"},
        {"via_point", 250, 0, -1, "in 250 meters you_reach_your_waypoint then turn_left"},
        {"turn_slight_left", 700, 0, -1, "in 700 meters bear_left"},
        {"uturn", 250, 0, 3, "make_a_u_turn at_the 3rd crossing then turn_left"},
        {"exit_motorway", 40, 0, -1, "take_the_exit now"},
        {"none", 250, 0, -1, ""},
        {"roundabout_exit", 250, 0, -1, ""},
    };
    TABLEFOLDER folder;
    PutShippedTables(folder);
    ITINERCONFIG config;
    config.LoadVoiceCommands(VOICE_UNITS_KMM);
    LEFTAFTER next(config.FindCommandIndex("turn_left"));
    for (const FIRSTCASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szRule) + " at " + std::to_string(c.nDistance));
        // A new state per case makes each distance the first one seen, so nothing depends on the
        // order of the cases.
        VOCALSTATE state;
        state.nRule = config.FindCommandIndex(c.szRule);
        ASSERT_GE(state.nRule, 0);
        state.nDistance = c.nDistance;
        state.nSilence = 60000;
        state.nExitNum = c.nExit;
        state.nCrossingNum = c.nCrossing;
        state.nCrossingDist = c.nDistance;
        valuelistof<const char*> lSay;
        config.ProcessVocalState(lSay, &state, &next);
        EXPECT_EQ(Joined(lSay), c.szSay);
    }
}
