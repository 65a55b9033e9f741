#pragma once
// A map object of the object cache held for one scope: released to the cache when the scope
// ends, on every path out of it. Without a database it is only borrowed (someone else keeps
// it) and is not released.
#include "gpslib/geodb/geodb.h"

template <class OBJ> class HELD
{
public:
    HELD(GEODB* pDB, OBJ* pObj) : pDB(pDB), pObj(pObj) {}
    ~HELD()
    {
        if (pDB && pObj)
            pDB->ReleaseObject(pObj);
    }
    HELD(const HELD&) = delete;
    HELD& operator=(const HELD&) = delete;
    OBJ* operator->() const { return pObj; }
    OBJ* Get() const { return pObj; }
    explicit operator bool() const { return pObj != nullptr; }

private:
    GEODB* pDB;
    OBJ* pObj;
};
