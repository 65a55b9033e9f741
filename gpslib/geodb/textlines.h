#pragma once
// Line reading for the small configuration texts of the map database (8-bit or UTF-16):
// lines end at CR or LF and runs of line ends are skipped, so empty lines give nothing.
// Header only; any thread.

// Copies the next line into pLine (at most nMax characters, then a zero; pLine holds
// nMax + 1) and moves p past it and its line ends. *pCut says whether the line was longer
// (the rest is skipped). False, with nothing copied, at the end of the text.
template <class CH> bool ReadTextLine(const CH*& p, CH* pLine, int nMax, bool* pCut = nullptr)
{
    while (*p == '\r' || *p == '\n')
        p++;
    if (!*p)
        return false;
    int n = 0;
    bool bCut = false;
    for (; *p && *p != '\r' && *p != '\n'; p++) {
        if (n < nMax)
            pLine[n++] = *p;
        else
            bCut = true;
    }
    pLine[n] = 0;
    if (pCut)
        *pCut = bCut;
    return true;
}
