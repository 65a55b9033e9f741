#pragma once
// Coordinate texts as the user types them on the on-screen keyboard: a hemisphere letter,
// degrees, then optionally minutes and seconds, each closed by its mark. The check keeps no
// state; the text entry of the UI calls it through the hook registered here. Any thread.
#include "lumora/base/tools/zqbase.h"

enum { COORD_LATITUDE = 1, COORD_LONGITUDE = 2 };

// 1 when the whole text is acceptable so far for the kind (1 latitude, 2 longitude; any other
// kind skips the letter and range checks), else 0. An apostrophe typed where the degree sign
// belongs becomes U+00B0, one typed after the seconds becomes the double quote: the text is
// rewritten in place.
int IsValidCoordinateText(char16_t* pText, int nKind);

// Makes the UI's text entry check its latitude and longitude modes with the function above.
void RegisterCoordinateTextCheck();
