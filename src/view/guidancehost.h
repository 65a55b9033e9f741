#pragma once
// What the guidance tells the screen that shows it (the main screen), through the layer's
// pHost; a layer without one only draws and answers its commands.
class GUIDANCEHOST
{
public:
    virtual ~GUIDANCEHOST() = default;
    // The metres to the manoeuvre ahead (-1: none), for the guide-distance bar and, when the
    // demo drive is shown (bSimulated), for its slowing down before the manoeuvre.
    virtual void OnManeuverDistance(int nMetres, int bSimulated) = 0;
    // Whether guidance is at a point worth the display's full brightness.
    virtual void SetInterestingTimes(int bInteresting) = 0;
    // Something new to look at (a prompt, a new route): the backlight's quiet count restarts.
    virtual void OnSomethingToSee() = 0;
    // The route lost a waypoint the vehicle passed.
    virtual void OnRouteChanged() = 0;
    // A saved map view (a route shown whole) hides the vehicle's surroundings.
    virtual int IsMapViewSaved() = 0;
    // The route was planned anew from the vehicle: a demo drive of the old one stops.
    virtual void StopRouteSimulation() = 0;
    // The demo drive ran to its route's end: it has arrived, though the place matched on the
    // route may be a metre short of it (whole metres along the road's shape).
    virtual int DemoDriveArrived() { return 0; }
    // A demo drive that the user's move of the map ended and that can be taken up again where
    // its car stood: the cockpit keeps the directions it showed there.
    virtual int IsDemoDriveLeft() = 0;
};
