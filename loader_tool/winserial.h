#pragma once

// The part of the Windows serial API that the tool's COM port unit calls. On Windows it is the
// system's own; elsewhere the same names are given by a small layer of ours over POSIX termios
// (winserial_posix.cpp), so that the unit is built and tested on Linux:
// - a HANDLE wraps a file descriptor and the time-outs set for it;
// - "\\.\COMn" names the entry "COMn" of the port-map folder (comportmap.h), a symbolic link to
//   the serial device;
// - share mode 0 takes an exclusive flock on the device, so a second exclusive open fails;
// - the comm configuration maps to raw termios; the time-outs are enforced with poll();
// - the input queue size of ClearCommError comes from FIONREAD;
// - WaitCommEvent waits with epoll for received bytes (EV_RXCHAR): once for each arrival, also
//   one that came while no wait ran, and at once when SetCommMask changes the mask.

#ifdef _WIN32

#include <windows.h>

#else

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using WCHAR = char16_t;
using HANDLE = void *;
using LPCSTR = const char *;
using LPVOID = void *;
using LPCVOID = const void *;
using LPDWORD = DWORD *;
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(std::intptr_t(-1));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

constexpr DWORD EV_RXCHAR = 0x0001;

constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE TWOSTOPBITS = 2;

// The line settings of a port (28 bytes).
struct DCB
{
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};

// The configuration record around the line settings (52 bytes).
struct COMMCONFIG
{
    DWORD dwSize;
    WORD wVersion;
    WORD wReserved;
    DCB dcb;
    DWORD dwProviderSubType;
    DWORD dwProviderOffset;
    DWORD dwProviderSize;
    WCHAR wcProviderData[1];
};

// Milliseconds; see ReadFile and WriteFile.
struct COMMTIMEOUTS
{
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT
{
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};

static_assert(sizeof(DCB) == 28, "DCB keeps its Windows size");
static_assert(sizeof(COMMCONFIG) == 52, "COMMCONFIG keeps its Windows size");

extern "C" {

// Opens an existing serial port "\\.\COMn" (INVALID_HANDLE_VALUE on failure). Only OPEN_EXISTING
// is known; security attributes, flags and the template are not looked at.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES *security,
    DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
// Reads up to toRead bytes within the handle's read time-outs: at most
// ReadTotalTimeoutMultiplier * toRead + ReadTotalTimeoutConstant ms in all (no bound when both are 0),
// and no longer than ReadIntervalTimeout ms between two bytes once one arrived (MAXDWORD with both
// totals 0: only what is there now). No byte within the time-outs is a success with 0 bytes read.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, OVERLAPPED *overlapped);
// Writes within WriteTotalTimeoutMultiplier * toWrite + WriteTotalTimeoutConstant ms (no bound when 0).
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD bytesWritten, OVERLAPPED *overlapped);
// size: in, the record's size (at least 52); out, the size needed.
BOOL GetCommConfig(HANDLE handle, COMMCONFIG *config, LPDWORD size);
// Applies the line settings as raw termios; false for settings the device cannot take.
BOOL SetCommConfig(HANDLE handle, COMMCONFIG *config, DWORD size);
BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts);
BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts);
// No error state is kept: errors becomes 0; status (when given) gets the queue sizes.
BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT *status);
// The events WaitCommEvent waits for (EV_RXCHAR or none); ends a wait in progress.
BOOL SetCommMask(HANDLE handle, DWORD eventMask);
// Waits until bytes arrived since the last wait returned them (eventMask EV_RXCHAR) or the mask
// is changed (eventMask 0); false when the device is gone. Safe beside the other calls on the handle from
// another thread, but not beside CloseHandle.
BOOL WaitCommEvent(HANDLE handle, LPDWORD eventMask, OVERLAPPED *overlapped);

} // extern "C"

#endif
