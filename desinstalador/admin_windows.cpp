#include "admin.h"

#include <windows.h>

bool isAdmin() {
    // GetCurrentProcessToken(): a pseudo-handle, nothing to open or close.
    const HANDLE token = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned) &&
           returned == sizeof elevation && elevation.TokenIsElevated != 0;
}
