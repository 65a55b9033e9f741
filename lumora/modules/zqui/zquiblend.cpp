#include "lumora/modules/zqui/zquiblend.h"

// 16.16 values are kept in 32 bits as the callers store them; the sums are made in 64 bits
// and wrap like the 32-bit fields they land in.
static int32_t Wrap(int64_t n)
{
    return int32_t(uint32_t(uint64_t(n)));
}

void ZQBLEND::Init(int32_t n)
{
    Set(Wrap(int64_t(n) * 65536));
}

void ZQBLEND::Set(int32_t nRaw)
{
    nValue = nRaw;
    nIncrement = 0;
    nSteps = 0;
}

void ZQBLEND::Start(int32_t nTarget, int32_t nCount)
{
    nSteps = nCount < 1 ? 1 : nCount;
    nIncrement = Wrap((int64_t(nTarget) - Get()) * 65536 / nSteps);
}

void ZQBLEND::StartRaw(int32_t nRawTarget, int32_t nCount)
{
    nSteps = nCount < 1 ? 1 : nCount;
    nIncrement = Wrap((int64_t(nRawTarget) - nValue) / nSteps);
}

int ZQBLEND::Step()
{
    if (nSteps <= 0)
        return 0;
    nValue = Wrap(int64_t(nValue) + nIncrement);
    nSteps--;
    return 1;
}
