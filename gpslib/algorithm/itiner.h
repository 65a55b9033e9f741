#pragma once
// The itinerary built from the route result. Until the itinerary is built from the route it
// holds no records: the controller clears it whenever the route changes, and every question
// about its records finds none. The controller owns it for its whole life; main thread only.
class ALGORITHM;

class ITINER
{
public:
    explicit ITINER(ALGORITHM* pOwner) : pAlgorithm(pOwner) {}
    void Clear() {}
    // Builds the records from the controller's route result.
    void Build() {}
    int GetRecordCount() const { return 0; }
    // The length of the route before record r (record 0: its own length).
    int GetCumulativeLengthBefore(int /*r*/) const { return 0; }
    // Drops the first n records (their entries left the route).
    void RemovePassed(int /*n*/) {}
    // Avoids the road ahead of the vehicle for nMetres.
    void AvoidAhead(int /*nMetres*/) {}

    int nLastValidRecord = -1; // the vehicle's record, -1 while unknown
    int nRecordOffset = 0;     // metres into it

    ALGORITHM* pAlgorithm; // the owner
};
