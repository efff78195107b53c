#include "fs_redirect.h"

#include <windows.h>

std::function<void()> disableFSRedirection() {
    using DisableFn = BOOL(WINAPI*)(PVOID*);
    using RevertFn = BOOL(WINAPI*)(PVOID);
    // Looked up by name: not every system exports them.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return [] {};
    const auto disable = reinterpret_cast<DisableFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection")));
    const auto revert = reinterpret_cast<RevertFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "Wow64RevertWow64FsRedirection")));
    PVOID previous = nullptr;
    if (!disable || !revert || !disable(&previous)) return [] {};
    return [revert, previous] { revert(previous); };
}
