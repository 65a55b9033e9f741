/*
 * Reads an extract in two passes over the same file. The first takes only relations, so that the
 * multipolygon manager knows which ways to keep. The second sends each object through the node
 * index, then the object handler, then the area assembler; this order matters, since ways get
 * their node positions from the index before the others use them. Both handlers append to one
 * extract and count what they drop in one report. Afterwards the relations one handler wanted are
 * compared with those the other received assembled, and the difference is reported.
 */
#include "tools/osm2tzq/osmextract.h"

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/thread/pool.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

#include <sched.h>

int32_t OsmToMapUnits(double fDegrees)
{
    // 8388608 is 2 to the 23rd, so 180 degrees becomes 1509949440 and fits 32 bits; from 256
    // degrees up a value would not.
    return int32_t(std::llround(fDegrees * 8388608.0));
}

// x is the longitude, y the latitude. The library's lon() and lat() throw for an invalid location,
// so EXTRACTHANDLER tests valid() before it calls this.
static OSMXY PositionOf(const osmium::Location& location)
{
    OSMXY p;
    p.x = OsmToMapUnits(location.lon());
    p.y = OsmToMapUnits(location.lat());
    return p;
}

// An absent tag and one with an empty value both give ""; where the difference matters, as for
// road names, has_key is asked as well.
static std::string TagOf(const osmium::TagList& tags, const char* szKey)
{
    const char* szValue = tags.get_value_by_key(szKey);
    return szValue ? szValue : "";
}

// Keys that make a node or a closed way a POI candidate; the builder decides which it keeps.
static const char* const POI_KEYS[] = {"amenity", "shop",    "tourism",
                                       "leisure", "railway", "aeroway"};

// Only the key counts, not its value: railway=rail passes as readily as railway=station.
static bool IsPoiCandidate(const osmium::TagList& tags)
{
    for (const char* szKey : POI_KEYS) {
        if (tags.has_key(szKey))
            return true;
    }
    return false;
}

// Copies the strings, since the tag list lies in a reader buffer that does not outlast the pass.
static std::map<std::string, std::string> TagMap(const osmium::TagList& tags)
{
    std::map<std::string, std::string> m;
    for (const osmium::Tag& t : tags)
        m[t.key()] = t.value();
    return m;
}

// The kind of area the converter keeps for a tag list, or "".
static std::string AreaKind(const osmium::TagList& tags)
{
    // The first match wins, so the order of the tests ranks the kinds: an object tagged
    // landuse=forest and water=pond is "water", not "forest".
    std::string sNatural = TagOf(tags, "natural"), sLanduse = TagOf(tags, "landuse");
    if (sNatural == "water" || tags.has_key("water") || TagOf(tags, "waterway") == "riverbank")
        return "water";
    if (sNatural == "wood" || sLanduse == "forest")
        return "forest";
    if (sLanduse == "residential")
        return "builtup";
    if (TagOf(tags, "boundary") == "administrative" && tags.has_key("admin_level"))
        return "admin";
    return "";
}

// Chooses what the manager assembles, so a kind added to AreaKind needs a rule here too. It is
// slightly wider than AreaKind: an administrative boundary without admin_level passes here and is
// turned away in AREAHANDLER::area.
static osmium::TagsFilter AreaFilter()
{
    osmium::TagsFilter filter{false};
    filter.add_rule(true, osmium::TagMatcher{"natural", "water"});
    filter.add_rule(true, osmium::TagMatcher{"natural", "wood"});
    filter.add_rule(true, osmium::TagMatcher{"water"});
    filter.add_rule(true, osmium::TagMatcher{"waterway", "riverbank"});
    filter.add_rule(true, osmium::TagMatcher{"landuse", "forest"});
    filter.add_rule(true, osmium::TagMatcher{"landuse", "residential"});
    filter.add_rule(true, osmium::TagMatcher{"boundary", "administrative"});
    return filter;
}

namespace
{
// The node locations of the one reading, by id. Ids arrive in ascending order in a sorted
// extract, so they are appended and found by binary search; the entries live in blocks of
// fixed size, so the index grows without moving what it holds (one growing array copied
// itself at every doubling, and each new copy cost a fresh round of page faults). An extract
// out of order is sorted once, when the first way asks (the handler calls sort()). A node
// given twice answers the location it was first given.
class OSMNODEINDEX
    : public osmium::index::map::Map<osmium::unsigned_object_id_type, osmium::Location>
{
public:
    typedef osmium::unsigned_object_id_type ID;

    void set(const ID nId, const osmium::Location location) final
    {
        // A block is created only when an entry follows at once, so no block stays empty and the
        // lookup may read block.front(). Reserving the full size keeps push_back from
        // reallocating.
        if (aBlocks.empty() || aBlocks.back().size() == BLOCK_ENTRIES) {
            aBlocks.emplace_back();
            aBlocks.back().reserve(BLOCK_ENTRIES);
        }
        aBlocks.back().push_back(ENTRY{nId, location});
        nSize++;
    }

    // Throws both for an id that is not held and for one stored with an undefined location.
    osmium::Location get(const ID nId) const final
    {
        osmium::Location location = get_noexcept(nId);
        if (!location)
            throw osmium::not_found{std::to_string(nId)};
        return location;
    }

    // Two binary searches, the first over the blocks and the second inside one, so ids must ascend
    // across all blocks. With blocks starting at ids 1, 70000 and 150000, a search for 80000 finds
    // the third block as the first that starts above it and steps back to the second.
    osmium::Location get_noexcept(const ID nId) const noexcept final
    {
        // The last block whose first id is not above the one sought.
        auto itBlock = std::upper_bound(
            aBlocks.begin(), aBlocks.end(), nId,
            [](ID n, const std::vector<ENTRY>& block) { return n < block.front().nId; });
        // Reached when the index is empty or the id lies below the first one held.
        if (itBlock == aBlocks.begin())
            return osmium::Location{};
        const std::vector<ENTRY>& block = *(itBlock - 1);
        auto it = std::lower_bound(block.begin(), block.end(), nId,
                                   [](const ENTRY& e, ID n) { return e.nId < n; });
        // For an id in a gap lower_bound stops at the next higher one, whose location must not be
        // returned.
        if (it == block.end() || it->nId != nId)
            return osmium::Location{};
        return it->location;
    }

    size_t size() const final { return nSize; }
    // Counts whole reserved blocks, not entries: 65537 entries report two blocks.
    size_t used_memory() const final { return aBlocks.size() * BLOCK_ENTRIES * sizeof(ENTRY); }
    void clear() final
    {
        aBlocks.clear();
        nSize = 0;
    }

    // Needs room for a second copy of all entries while it runs. The stable sort keeps entries of
    // equal id in the order they arrived.
    void sort() final
    {
        std::vector<ENTRY> aAll;
        aAll.reserve(nSize);
        for (const std::vector<ENTRY>& block : aBlocks)
            aAll.insert(aAll.end(), block.begin(), block.end());
        std::stable_sort(aAll.begin(), aAll.end(),
                         [](const ENTRY& a, const ENTRY& b) { return a.nId < b.nId; });
        // Only after everything is copied to aAll may the blocks go; set() then refills them in
        // ascending order.
        clear();
        for (const ENTRY& e : aAll)
            set(e.nId, e.location);
    }

private:
    struct ENTRY {
        ID nId;
        osmium::Location location;
    };
    static constexpr size_t BLOCK_ENTRIES = size_t(1) << 16; // a megabyte each
    std::vector<std::vector<ENTRY>> aBlocks;
    size_t nSize = 0;
};

class EXTRACTHANDLER : public osmium::handler::Handler
{
public:
    EXTRACTHANDLER(OSMEXTRACT& e, OSMREPORT& r) : extract(e), report(r) {}

    void node(const osmium::Node& node)
    {
        const osmium::TagList& tags = node.tags();
        // Only a location that is given but out of range is counted; a node with none is left out
        // silently by the next test.
        if (node.location().is_defined() && !node.location().valid()) {
            report.Add("nodes outside 180 degrees of longitude or 90 of latitude (dropped)");
            return;
        }
        if (tags.empty() || !node.location().valid())
            return;
        // The three tests are independent: a shop node with a house number goes into both the POIs
        // and the addresses.
        bool bPlace = tags.has_key("place") && tags.has_key("name");
        bool bPoi = IsPoiCandidate(tags);
        bool bAddress = tags.has_key("addr:housenumber");
        if (!bPlace && !bPoi && !bAddress)
            return;
        OSMPOINTOBJ p;
        p.nId = node.id();
        p.pos = PositionOf(node.location());
        p.tags = TagMap(tags);
        if (bPlace)
            extract.aPlaces.push_back(p);
        if (bPoi)
            extract.aPois.push_back(p);
        if (bAddress)
            extract.aAddresses.push_back(p);
    }

    void way(const osmium::Way& way)
    {
        // An id that does not rise clears the flag, and Country() then sorts before its binary
        // search.
        if (!aWayIds.empty() && way.id() <= aWayIds.back())
            bWayIdsSorted = false;
        // Every way is recorded, not just roads, because the members of a country boundary need
        // not be roads.
        aWayIds.push_back(way.id());
        const osmium::TagList& tags = way.tags();
        if (tags.has_key("highway"))
            Road(way);
        bool bPoi = IsPoiCandidate(tags), bAddress = tags.has_key("addr:housenumber");
        // Closedness is not tested, so an open way with a POI key is taken too.
        if ((bPoi || bAddress) && way.nodes().size() >= 2) {
            OSMPOINTOBJ p;
            p.nId = way.id();
            p.bWay = true;
            if (!Centre(way, &p.pos))
                return;
            p.tags = TagMap(tags);
            if (bPoi)
                extract.aPois.push_back(p);
            if (bAddress)
                extract.aAddresses.push_back(p);
        }
    }

    void relation(const osmium::Relation& relation)
    {
        const osmium::TagList& tags = relation.tags();
        std::string sType = TagOf(tags, "type");
        // An area relation is noted only if AreaKind would keep it, so a boundary without
        // admin_level is not later reported as failing to assemble.
        if ((sType == "multipolygon" || sType == "boundary") && !AreaKind(tags).empty())
            wantedAreas.insert(relation.id());
        if (TagOf(tags, "boundary") == "administrative" && TagOf(tags, "admin_level") == "2")
            Country(relation);
        if (sType != "restriction")
            return;
        OSMRESTRICTION r;
        r.nId = relation.id();
        r.sKind = TagOf(tags, "restriction");
        // The general tag takes precedence; the one for motorcars is read only when it is absent
        // or empty.
        if (r.sKind.empty())
            r.sKind = TagOf(tags, "restriction:motorcar");
        // Set only if no unconditional kind was found: a relation with both
        // restriction=no_left_turn and restriction:conditional keeps the first and stays false.
        r.bConditional = r.sKind.empty() && (tags.has_key("restriction:conditional") ||
                                             tags.has_key("restriction:motorcar:conditional"));
        // Members with another role or an unexpected type are passed over. Via ways are only
        // counted, their ids are not kept.
        for (const osmium::RelationMember& m : relation.members()) {
            std::string sRole = m.role();
            if (sRole == "from" && m.type() == osmium::item_type::way)
                r.aFrom.push_back(m.ref());
            else if (sRole == "to" && m.type() == osmium::item_type::way)
                r.aTo.push_back(m.ref());
            else if (sRole == "via" && m.type() == osmium::item_type::node)
                r.aViaNodes.push_back(m.ref());
            else if (sRole == "via" && m.type() == osmium::item_type::way)
                r.nViaWays++;
        }
        // Stored even when the kind or a member list is empty, so users of the list must be ready
        // for that.
        extract.aRestrictions.push_back(r);
    }

    // Relation ids only, to be compared with AREAHANDLER::assembled when the reading is over.
    std::set<int64_t> wantedAreas;

private:
    // Ways come before relations in a sorted extract, so a relation's share is known here.
    void Country(const osmium::Relation& relation)
    {
        const osmium::TagList& tags = relation.tags();
        OSMCOUNTRY c;
        c.nId = relation.id();
        c.sName = TagOf(tags, "name");
        c.sIso = TagOf(tags, "ISO3166-1");
        c.sIso3 = TagOf(tags, "ISO3166-1:alpha3");
        if (!bWayIdsSorted) {
            std::sort(aWayIds.begin(), aWayIds.end());
            bWayIdsSorted = true;
        }
        // Only member ways count towards the share: three of four present give 0.75, and a
        // relation without way members gives 0 instead of a division by zero.
        long nWays = 0, nPresent = 0;
        for (const osmium::RelationMember& m : relation.members()) {
            if (m.type() != osmium::item_type::way)
                continue;
            nWays++;
            nPresent += std::binary_search(aWayIds.begin(), aWayIds.end(), m.ref()) ? 1 : 0;
        }
        c.fPresent = nWays ? double(nPresent) / double(nWays) : 0;
        extract.aCountries.push_back(c);
    }

    // The ids of the ways read: ascending in a sorted extract, else sorted when a country asks.
    std::vector<int64_t> aWayIds;
    bool bWayIdsSorted = true;

    void Road(const osmium::Way& way)
    {
        const osmium::TagList& tags = way.tags();
        OSMROAD r;
        r.nId = way.id();
        r.aNodes.reserve(way.nodes().size());
        r.aPos.reserve(way.nodes().size());
        // aNodes and aPos stay parallel, index for index. A skipped node joins its neighbours
        // directly: nodes 1, 2, 3 with 2 unknown leave a road from 1 to 3.
        for (const osmium::NodeRef& n : way.nodes()) {
            if (!n.location().valid()) {
                // A node beyond the world's range was counted when it was read.
                if (!n.location().is_defined())
                    report.Add("road nodes missing (skipped)");
                continue;
            }
            r.aNodes.push_back(n.ref());
            r.aPos.push_back(PositionOf(n.location()));
        }
        if (r.aNodes.size() < 2) {
            report.Add("roads without two known nodes (dropped)");
            return;
        }
        r.sHighway = TagOf(tags, "highway");
        r.sName = TagOf(tags, "name");
        if (r.sName.empty() && tags.has_key("name"))
            report.Add("empty road names (skipped)");
        r.sOneway = TagOf(tags, "oneway");
        r.sJunction = TagOf(tags, "junction");
        r.sMaxSpeed = TagOf(tags, "maxspeed");
        r.sSurface = TagOf(tags, "surface");
        r.sTrackType = TagOf(tags, "tracktype");
        r.sAccess = TagOf(tags, "access");
        r.sMotorVehicle = TagOf(tags, "motor_vehicle");
        r.sMotorcar = TagOf(tags, "motorcar");
        extract.aRoads.push_back(std::move(r));
    }

    // The mean of the known nodes, not the centre of the surface. Returns false and leaves pOut
    // untouched when no node has a valid position.
    static bool Centre(const osmium::Way& way, OSMXY* pOut)
    {
        // 64-bit sums, because two longitudes near 180 degrees already exceed 32 bits.
        int64_t x = 0, y = 0, n = 0;
        const osmium::WayNodeList& nodes = way.nodes();
        size_t nEnd = nodes.size();
        // For a square with corners at 0 and 10 the x values add up to 20, and 20 / 4 gives 5;
        // counting a first corner at 0 twice would give 20 / 5 = 4.
        if (nEnd > 1 && nodes.front().ref() == nodes.back().ref())
            nEnd--; // a closed way counts its first node once
        for (size_t i = 0; i < nEnd; i++) {
            if (!nodes[i].location().valid())
                continue;
            OSMXY p = PositionOf(nodes[i].location());
            x += p.x, y += p.y, n++;
        }
        if (!n)
            return false;
        pOut->x = int32_t(x / n), pOut->y = int32_t(y / n);
        return true;
    }

    OSMEXTRACT& extract;
    OSMREPORT& report;
};

// Receives the assembled areas, made from closed ways as well as from relations.
class AREAHANDLER : public osmium::handler::Handler
{
public:
    AREAHANDLER(OSMEXTRACT& e, OSMREPORT& r) : extract(e), report(r) {}

    void area(const osmium::Area& area)
    {
        const osmium::TagList& tags = area.tags();
        std::string sKind = AreaKind(tags);
        if (sKind.empty())
            return;
        OSMAREA a;
        // The library folds way and relation ids into one range of area ids; orig_id() gives back
        // the source's own id, which needs bRelation beside it, as a way and a relation may share
        // a number.
        a.nId = area.orig_id();
        a.bRelation = !area.from_way();
        a.sKind = sKind;
        // An absent or non-numeric level becomes 0.
        a.nAdminLevel = std::atoi(TagOf(tags, "admin_level").c_str());
        a.sName = TagOf(tags, "name");
        a.sIso = TagOf(tags, "ISO3166-1");
        a.sIso3 = TagOf(tags, "ISO3166-1:alpha3");
        for (const osmium::OuterRing& outer : area.outer_rings()) {
            a.aOuter.push_back(Ring(outer));
            // Added for every outer ring, even one without holes, so that aInner[i] belongs to
            // aOuter[i].
            a.aInner.emplace_back();
            for (const osmium::InnerRing& inner : area.inner_rings(outer))
                a.aInner.back().push_back(Ring(inner));
        }
        if (a.aOuter.empty()) {
            report.Add("areas that do not assemble (dropped)");
            return;
        }
        // Ways are left out, since a way with the same number as a wanted relation would hide that
        // the relation is missing.
        if (a.bRelation)
            assembled.insert(a.nId);
        extract.aAreas.push_back(std::move(a));
    }

    std::set<int64_t> assembled;

private:
    // A template because the library's outer and inner rings are separate types.
    template <class RING> static OSMRING Ring(const RING& ring)
    {
        OSMRING out;
        for (const osmium::NodeRef& n : ring)
            out.push_back(PositionOf(n.location()));
        return out;
    }

    OSMEXTRACT& extract;
    OSMREPORT& report;
};
} // namespace

// The decoding threads: one for each processor the process may run on when it is held to fewer
// than the machine has (the library counts the machine's, and threads beyond the processors
// only take turns with the reading); else the library's own choice.
static int OsmDecodeThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    int nAllowed = CPU_COUNT(&set);
    // 0 leaves the choice to the library. Held to 2 of 8 processors this gives 2, with all 8
    // allowed it gives 0; an unknown machine count, reported as 0, also gives 0.
    return nAllowed > 0 && unsigned(nAllowed) < std::thread::hardware_concurrency() ? nAllowed : 0;
}

OSMEXTRACT ReadOsmExtract(const std::string& sPath, OSMREPORT* pReport)
{
    OSMEXTRACT extract;
    try {
        osmium::io::File file{sPath};
        osmium::area::Assembler::config_type config;
        // A relation that fails to assemble yields no area at all rather than an empty one, which
        // is why the comparison after the reading is needed to notice it.
        config.create_empty_areas = false;
        osmium::area::MultipolygonManager<osmium::area::Assembler> areas{config, AreaFilter()};
        // Shared by both readers and declared before them, so that it outlives them.
        osmium::thread::Pool pool{OsmDecodeThreads()};
        {
            osmium::io::Reader relations{file, osmium::osm_entity_bits::relation, pool};
            osmium::apply(relations, areas);
            relations.close();
            // Must come after the last relation and before the second pass, which looks member
            // ways up in what is prepared here.
            areas.prepare_for_lookup();
        }

        OSMNODEINDEX index;
        osmium::handler::NodeLocationsForWays<OSMNODEINDEX> locations{index};
        locations.ignore_errors(); // a way with missing nodes is handled by the handlers
        EXTRACTHANDLER handler{extract, *pReport};
        AREAHANDLER areaHandler{extract, *pReport};
        // Versions, timestamps and users are not used here, so their decoding is skipped.
        osmium::io::Reader reader{file, osmium::io::read_meta::no, pool};
        // The handlers run in this order for each object. Finished areas arrive in buffers through
        // the callback, which passes them to areaHandler.
        osmium::apply(reader, locations, handler,
                      areas.handler([&](osmium::memory::Buffer&& buffer) {
                          osmium::apply(buffer, areaHandler);
                      }));
        // Closing explicitly lets a late read error surface as an exception here, where a
        // destructor would swallow it.
        reader.close();
        areas.for_each_incomplete_relation([&](const osmium::relations::RelationHandle&) {});
        // The set is ordered, so the notes come out by ascending id.
        for (int64_t nId : handler.wantedAreas) {
            if (areaHandler.assembled.count(nId))
                continue;
            pReport->Add("multipolygons that do not assemble (dropped)");
            pReport->aNotes.push_back("multipolygon " + std::to_string(nId) +
                                      " does not assemble: dropped");
        }
    } catch (const std::exception& e) {
        // Whatever the library threw becomes a runtime_error that names the file; the partly
        // filled extract is discarded.
        throw std::runtime_error(sPath + ": " + e.what());
    }
    return extract;
}
