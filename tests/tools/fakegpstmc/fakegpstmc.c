/* A stand-in for the outside GPS and traffic receiver library, in C as such a library is:
 * the 30 entry points, sentences the test queues for GpsTmc_ReadRawNMEA, and window messages
 * posted through the program's exported ZQOSPostMessage. Built once whole, once without
 * GpsTmc_ReadRawNMEA (FAKE_GPSTMC_NO_READRAWNMEA) and once refusing to start
 * (FAKE_GPSTMC_FAILS). The FakeGpsTmc_ calls are the test's controls. */
#include "gpslib/tmcmanager/gpstmcapi.h"

#include <pthread.h>
#include <stdint.h>
#include <string.h>

int ZQOSPostMessage(GPSTMCWINDOW hWnd, unsigned int nMessage, uintptr_t wParam, intptr_t lParam);

enum { FAKE_SENTENCES = 32, FAKE_SENTENCE_BYTES = 512 };

static pthread_mutex_t mtxFake = PTHREAD_MUTEX_INITIALIZER;
static GPSTMCWINDOW hFakeWindow;
static char aFakeSentences[FAKE_SENTENCES][FAKE_SENTENCE_BYTES];
static int aFakeLengths[FAKE_SENTENCES];
static int nFakeFirst, nFakeCount;
static int nFakeInits;
/* What the program asked of it, for the test to read. */
static int nFakeInitPort, nFakeAltCalls, nFakeAltPort, nFakeTunerCalls, nFakeTunerCommand;
static int bFakeAltFails, bFakeHasData;
static uint8_t aFakeData[GPSTMC_TMCDATA_BYTES];
static uint16_t cFakeText; /* radiotext and station name: the whole buffer of it, unended */

/* ---- the test's controls ---- */

/* Queues nLength bytes as one sentence (copied without a terminator when they fill the
 * caller's buffer) and posts "sentences waiting" when the library was started. */
int FakeGpsTmc_QueueSentence(const char* pText, int nLength)
{
    int bPosted = 0;
    pthread_mutex_lock(&mtxFake);
    if (nFakeCount < FAKE_SENTENCES && nLength >= 0 && nLength <= FAKE_SENTENCE_BYTES) {
        int nSlot = (nFakeFirst + nFakeCount) % FAKE_SENTENCES;
        memcpy(aFakeSentences[nSlot], pText, (size_t)nLength);
        aFakeLengths[nSlot] = nLength;
        nFakeCount++;
        bPosted = 1;
    }
    GPSTMCWINDOW hWnd = hFakeWindow;
    pthread_mutex_unlock(&mtxFake);
    if (bPosted && hWnd)
        ZQOSPostMessage(hWnd, GPSTMC_WM_NMEA, 0, 0);
    return bPosted;
}

/* Posts a message to the window the library was started with; 0 before the start. */
int FakeGpsTmc_Post(unsigned int nMessage, uintptr_t wParam, intptr_t lParam)
{
    pthread_mutex_lock(&mtxFake);
    GPSTMCWINDOW hWnd = hFakeWindow;
    pthread_mutex_unlock(&mtxFake);
    return hWnd ? ZQOSPostMessage(hWnd, nMessage, wParam, lParam) : 0;
}

/* The next alternate port opening fails (non-zero) or succeeds. */
void FakeGpsTmc_SetAlternateFails(int bFails)
{
    pthread_mutex_lock(&mtxFake);
    bFakeAltFails = bFails;
    pthread_mutex_unlock(&mtxFake);
}

/* Radiotext and station name become a full buffer of this unit, with no terminator (0: none
 * to give). */
void FakeGpsTmc_SetTexts(uint16_t cUnit)
{
    pthread_mutex_lock(&mtxFake);
    cFakeText = cUnit;
    pthread_mutex_unlock(&mtxFake);
}

/* The one message the library holds (handle 1); null: none. */
void FakeGpsTmc_SetTmcData(const uint8_t* pData)
{
    pthread_mutex_lock(&mtxFake);
    bFakeHasData = pData != 0;
    if (pData)
        memcpy(aFakeData, pData, GPSTMC_TMCDATA_BYTES);
    pthread_mutex_unlock(&mtxFake);
}

/* The port of the last start, the alternate port openings and the last port asked, the tuner
 * commands and the last one. */
void FakeGpsTmc_GetCalls(int* pInitPort, int* pAltCalls, int* pAltPort, int* pTunerCalls,
                         int* pTunerCommand)
{
    pthread_mutex_lock(&mtxFake);
    *pInitPort = nFakeInitPort;
    *pAltCalls = nFakeAltCalls;
    *pAltPort = nFakeAltPort;
    *pTunerCalls = nFakeTunerCalls;
    *pTunerCommand = nFakeTunerCommand;
    pthread_mutex_unlock(&mtxFake);
}

/* Forgets the window, every queued sentence and every call; answers how often GpsTmc_InitV4
 * ran. */
int FakeGpsTmc_Reset(void)
{
    pthread_mutex_lock(&mtxFake);
    int nInits = nFakeInits;
    hFakeWindow = 0;
    nFakeFirst = nFakeCount = nFakeInits = 0;
    nFakeInitPort = nFakeAltCalls = nFakeAltPort = nFakeTunerCalls = nFakeTunerCommand = 0;
    bFakeAltFails = bFakeHasData = 0;
    cFakeText = 0;
    pthread_mutex_unlock(&mtxFake);
    return nInits;
}

/* ---- the library's entry points ---- */

int GpsTmc_InitV4(GPSTMCWINDOW hWnd, int nPort, int nSpeed, int nStartParam)
{
    (void)nSpeed;
    (void)nStartParam;
    pthread_mutex_lock(&mtxFake);
    nFakeInits++;
    nFakeInitPort = nPort;
#ifndef FAKE_GPSTMC_FAILS
    hFakeWindow = hWnd;
#endif
    pthread_mutex_unlock(&mtxFake);
#ifdef FAKE_GPSTMC_FAILS
    (void)hWnd;
    return 1;
#else
    ZQOSPostMessage(hWnd, GPSTMC_WM_READY, 0, 0);
    return 0;
#endif
}

void GpsTmc_Uninit(void)
{
    pthread_mutex_lock(&mtxFake);
    hFakeWindow = 0;
    pthread_mutex_unlock(&mtxFake);
}

#ifndef FAKE_GPSTMC_NO_READRAWNMEA
int GpsTmc_ReadRawNMEA(char* pText, int nCapacity)
{
    int bRead = 0;
    pthread_mutex_lock(&mtxFake);
    if (nFakeCount > 0 && nCapacity > 0) {
        int nLength = aFakeLengths[nFakeFirst];
        int nCopy = nLength < nCapacity ? nLength : nCapacity;
        memcpy(pText, aFakeSentences[nFakeFirst], (size_t)nCopy);
        if (nCopy < nCapacity)
            pText[nCopy] = 0;
        nFakeFirst = (nFakeFirst + 1) % FAKE_SENTENCES;
        nFakeCount--;
        bRead = 1;
    }
    pthread_mutex_unlock(&mtxFake);
    return bRead;
}
#endif

int GpsTmc_AlternateGpsPort(int nPort, int nSpeed)
{
    (void)nSpeed;
    pthread_mutex_lock(&mtxFake);
    nFakeAltCalls++;
    nFakeAltPort = nPort;
    int bFails = bFakeAltFails;
    pthread_mutex_unlock(&mtxFake);
#ifdef FAKE_GPSTMC_FAILS
    bFails = 1;
#endif
    return bFails ? 1 : 0;
}

void GpsTmc_ReInit(void) {}
void GpsTmc_DefineValidLtns(const uint16_t* pList, int nCount)
{
    (void)pList;
    (void)nCount;
}
void GpsTmc_SetStationFilter(int nFirst, int nSecond)
{
    (void)nFirst;
    (void)nSecond;
}
void GpsTmc_ControlTuner(int nCommand, int nValue)
{
    (void)nValue;
    pthread_mutex_lock(&mtxFake);
    nFakeTunerCalls++;
    nFakeTunerCommand = nCommand;
    pthread_mutex_unlock(&mtxFake);
}
int GpsTmc_ReadTmcData(uint32_t nHandle, uint8_t* pBuffer)
{
    pthread_mutex_lock(&mtxFake);
    int bRead = bFakeHasData && nHandle == 1;
    if (bRead)
        memcpy(pBuffer, aFakeData, GPSTMC_TMCDATA_BYTES);
    pthread_mutex_unlock(&mtxFake);
    return bRead;
}
uint32_t GpsTmc_GetNextTmcHandle(uint32_t nPrevious)
{
    pthread_mutex_lock(&mtxFake);
    uint32_t nNext = bFakeHasData && nPrevious == 0 ? 1 : 0;
    pthread_mutex_unlock(&mtxFake);
    return nNext;
}
static int FakeText(uint16_t* pText)
{
    pthread_mutex_lock(&mtxFake);
    uint16_t c = cFakeText;
    pthread_mutex_unlock(&mtxFake);
    for (int i = 0; c && i < GPSTMC_TEXT_CHARS; i++)
        pText[i] = c;
    return c != 0;
}
int GpsTmc_GetRadiotext(uint16_t* pText)
{
    return FakeText(pText);
}
int GpsTmc_GetRdsStation(int nWhich, uint16_t* pText)
{
    (void)nWhich;
    return FakeText(pText);
}
int GpsTmc_GetRdsHealth(void) { return 0; }
int GpsTmc_GetTmcHealth(void) { return 0; }

/* Bound by the program, never called. */
void GpsTmc_SetParam(void) {}
void GpsTmc_GetParam(void) {}
void GpsTmc_GetTunerFrequency(void) {}
void GpsTmc_GetRdsAF(void) {}
void GpsTmc_GetRdsTime(void) {}
void GpsTmc_ClearTmc(void) {}
void GpsTmc_GetCountNew(void) {}
void GpsTmc_GetCountAll(void) {}
void GpsTmc_GetSvcProvider(void) {}
void GpsTmc_ReadGGA(void) {}
void GpsTmc_ReadRawGGA(void) {}
void GpsTmc_ReadRawVTG(void) {}
void GpsTmc_ReadRawRMC(void) {}
void GpsTmc_ReadRawGSV(void) {}
void GpsTmc_DefineCaLightLtns(void) {}
void GpsTmc_SetAutoTmcFrqList(void) {}
