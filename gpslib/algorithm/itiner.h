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

    ALGORITHM* pAlgorithm; // the owner
};
