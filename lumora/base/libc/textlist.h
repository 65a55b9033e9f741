#pragma once
// textlistof: an owning list of zero-ended texts in engine memory (WStrDup, StrDup or
// ZQMalloc), freed with ZQFree when the list drops them. listof would free its elements with
// delete, which does not match how texts are allocated. Made and used on one thread.
#include "lumora/base/libc/listof.h"
#include "lumora/platform/zqmemory.h"

template <class CH> class textlistof
{
public:
    textlistof() = default;
    textlistof(const textlistof&) = delete;
    textlistof& operator=(const textlistof&) = delete;
    ~textlistof() { Clear(); }

    int GetCount() const { return lTexts.GetCount(); }
    CH* Get(int n) const { return lTexts[n]; }
    CH* operator[](int n) const { return lTexts[n]; }
    // Takes the text over; returns its index.
    int Add(CH* pText) { return lTexts.Add(pText); }
    void Clear()
    {
        for (int i = 0; i < lTexts.GetCount(); i++)
            ZQFree(lTexts[i]);
        lTexts.Clear();
    }

private:
    valuelistof<CH*> lTexts;
};
