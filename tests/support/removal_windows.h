// What the removal tests under Windows (Wine) share: a file held open by
// another process, the system's restart deletion list put back at the end,
// the fixtures that keep it so, and answers standing for folders' owners.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/restart_deletion.h"
#include "platform/win.h"
#include "remove_fixture.h"
#include "support.h"
#include "unix_side.h"

namespace removetest {

// Another process holding the file open with share mode 0: deleting it gives
// a sharing violation until the holder ends. With shareDelete the deletion is
// accepted but waits for the holder, so the file's folder cannot go yet.
class HeldFile {
public:
    HeldFile(const std::string& path, const std::string& marker, bool shareDelete = false)
        : holder_(helperPath("hold_file"), args(created(path), marker, shareDelete)),
          held_(waitUntil([&] { return exists(marker); })) {}
    bool held() const { return held_; }

private:
    static const std::string& created(const std::string& path) {
        writeText(path, "held");
        return path;
    }
    static std::vector<std::string> args(const std::string& path, const std::string& marker, bool shareDelete) {
        std::vector<std::string> a = {path, marker};
        if (shareDelete) a.push_back("--share-delete");
        return a;
    }
    ChildProcess holder_;
    bool held_;
};

// The restart deletion list of the system: what the test found there is put
// back at its end, so the next start of the Wine server deletes nothing.
class PendingRenames {
public:
    PendingRenames() : saved_(read(existed_)) {}
    ~PendingRenames() {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (existed_) {
            RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(saved_.data()),
                           static_cast<DWORD>(saved_.size() * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key, kValue);
        }
        RegCloseKey(key);
    }
    // The texts registered since the test began, the empty "new name" of each
    // pair left out.
    std::vector<std::string> added() const {
        bool unused;
        const std::wstring now = read(unused);
        std::vector<std::string> out;
        size_t start = saved_.size();
        while (start > 0 && saved_[start - 1] == L'\0') --start;  // the list's own terminator
        for (size_t i = start; i < now.size();) {
            const size_t end = now.find(L'\0', i);
            const std::wstring s = now.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
            if (!s.empty()) out.push_back(narrow(s));
            if (end == std::wstring::npos) break;
            i = end + 1;
        }
        return out;
    }

private:
    static constexpr const wchar_t* kKey = L"System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";

    static std::wstring read(bool& existed) {
        DWORD bytes = 0;
        existed = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) ==
                  ERROR_SUCCESS;
        if (!existed) return {};
        std::wstring data(bytes / sizeof(wchar_t), L'\0');
        RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, data.data(), &bytes);
        data.resize(bytes / sizeof(wchar_t));
        return data;
    }

    bool existed_ = false;
    std::wstring saved_;
};

class RemoveWindows : public RemoveFixture {
protected:
    PendingRenames renames;
};

class RemoveWindowsRealSleep : public RemoveFixture {
protected:
    RemoveWindowsRealSleep() : RemoveFixture(true) {}
    PendingRenames renames;
};

// Wine shows no folder owned by administrators: a test that wants a tree no
// standard user can change answers for each folder itself, and sees which
// folders were asked, from the drive root down.
inline struct {
    std::vector<std::string> asked;
    std::string untrusted;  // a folder answered "users may change it"; empty for none
} trust;

inline bool answerTrust(const std::string& folder) {
    trust.asked.push_back(folder);
    return folder != trust.untrusted;
}

class TrustAnswers {
public:
    explicit TrustAnswers(std::string untrusted = "") {
        trust = {{}, std::move(untrusted)};
        setRestartRegistrationHooks({answerTrust, nullptr});
    }
    ~TrustAnswers() { setRestartRegistrationHooks({}); }
};

}  // namespace removetest
