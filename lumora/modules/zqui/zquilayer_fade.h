#pragma once
// The fade and solid-colour UI layers: thin scriptable faces of the graphics core's fade and
// solid layers, which they embed as their drawing layers. A fade layer mixes a colour into
// everything below it by a level from 0 (nothing) to 32 (the plain colour), set at once or
// animated by the calling script; a solid layer fills its rectangle with one colour. Neither
// holds widgets nor takes input. Made by the screen's layer factory ("FADE", "SOLID"); main
// thread only; wrong argument kinds are fatal assertions.
#include "lumora/modules/layers/fade/zqlayer_fade.h"
#include "lumora/modules/layers/zqlayer_solid.h"
#include "lumora/modules/zqui/zquilayer.h"

class ZQUILAYER_FADE : public ZQUILAYER
{
public:
    ZQUILAYER_FADE();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUILAYER_FADE() override;

    ZQFADELAYER fade;   // the drawing layer: its level and colour are the layer's state
    ZQBLEND AlphaBlend; // animated level
};

class ZQUILAYER_SOLID : public ZQUILAYER
{
public:
    ZQUILAYER_SOLID();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUILAYER_SOLID() override;

    ZQSOLIDLAYER solid; // the drawing layer
};
