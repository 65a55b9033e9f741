#pragma once
/* The calls of the outside GPS and traffic receiver library, as it exports them (C linkage),
 * its window messages and the sizes of the buffers the program hands it. Plain C, so that a
 * library written in C can be checked against it. The library posts its messages through the
 * program's exported ZQOSPostMessage to the window handle it was started with. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The window the library posts to: opaque to the library. */
typedef struct ZQOSWINDOW_* GPSTMCWINDOW;

enum {
    GPSTMC_TEXT_CHARS = 65,    /* radiotext and station name: 64 UTF-16 units and a zero */
    GPSTMC_TMCDATA_BYTES = 164 /* one traffic message as GpsTmc_ReadTmcData fills it */
};

/* Window messages the library posts. */
enum {
    GPSTMC_WM_FREQUENCY = 0x9001,      /* lParam: tuned frequency, 100 kHz units */
    GPSTMC_WM_NOT_READY = 0x9002,      /* hardware not ready */
    GPSTMC_WM_READY = 0x9009,          /* hardware ready */
    GPSTMC_WM_NEW_MESSAGE = 0x9010,    /* wParam: location code; lParam: message handle */
    GPSTMC_WM_UPDATE_MESSAGE = 0x9011, /* as above */
    GPSTMC_WM_DELETE_MESSAGE = 0x9012, /* wParam: location code; lParam: message id */
    GPSTMC_WM_RADIOTEXT = 0x9020,      /* radiotext changed */
    GPSTMC_WM_STATION = 0x9023,        /* station name changed */
    GPSTMC_WM_NMEA = 0x9034            /* NMEA sentences waiting */
};

/* The entry points the program calls. 0 answers "started" or "opened"; the readers answer
 * non-zero when they filled the buffer. */
typedef int (*GPSTMC_INITV4)(GPSTMCWINDOW hWnd, int nPort, int nSpeed, int nStartParam);
typedef void (*GPSTMC_VOID)(void);
typedef void (*GPSTMC_DEFINEVALIDLTNS)(const uint16_t* pList, int nCount);
typedef void (*GPSTMC_SETSTATIONFILTER)(int nFirst, int nSecond);
typedef int (*GPSTMC_ALTERNATEGPSPORT)(int nPort, int nSpeed);
typedef void (*GPSTMC_CONTROLTUNER)(int nCommand, int nValue);
typedef int (*GPSTMC_READTMCDATA)(uint32_t nHandle, uint8_t* pBuffer /* GPSTMC_TMCDATA_BYTES */);
typedef uint32_t (*GPSTMC_GETNEXTTMCHANDLE)(uint32_t nPrevious);
typedef int (*GPSTMC_GETRADIOTEXT)(uint16_t* pText /* GPSTMC_TEXT_CHARS */);
typedef int (*GPSTMC_GETRDSSTATION)(int nWhich, uint16_t* pText /* GPSTMC_TEXT_CHARS */);
typedef int (*GPSTMC_GETHEALTH)(void);
typedef int (*GPSTMC_READRAWNMEA)(char* pText, int nCapacity);

#ifdef __cplusplus
}
#endif
