// A registry in memory with the behaviour of the real one that the rules rely
// on: names compare without case, a key with subkeys cannot be deleted, a
// key on the way to one opened for deletion is refused when it is a link,
// value names are whole (a NUL inside included), any key can be made to
// refuse one sort of access, its listing or its deletion,
// and hive files can be loaded below HKEY_USERS and unloaded again, their
// changes kept, as Windows does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "base/text.h"

struct MemKey {
    std::string name;
    std::vector<std::unique_ptr<MemKey>> subKeys;
    std::optional<std::string> displayName;
    std::map<std::string, std::string> values;  // other text values, by exact name
    std::set<KeyAccess> denied;
    bool failListing = false;
    bool failDelete = false;
    bool link = false;

    MemKey* find(std::string_view n) {
        for (auto& k : subKeys) {
            if (equalFold(k->name, n)) return k.get();
        }
        return nullptr;
    }

    // The key at `path` below this one, made with its parents when missing.
    MemKey& add(std::string_view path) {
        MemKey* k = this;
        for (const std::string& part : split(path)) {
            MemKey* sub = k->find(part);
            if (!sub) {
                k->subKeys.push_back(std::make_unique<MemKey>(MemKey{.name = part}));
                sub = k->subKeys.back().get();
            }
            k = sub;
        }
        return *k;
    }

    MemKey* findPath(std::string_view path) {
        MemKey* k = this;
        for (const std::string& part : split(path)) {
            if (!k || part.empty()) return nullptr;
            k = k->find(part);
        }
        return k;
    }

    static std::vector<std::string> split(std::string_view path) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = path.find('\\', start);
            parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) return parts;
            start = end + 1;
        }
    }
};

class MemRegistry final : public RegistryBackend {
public:
    int openKeys = 0;                  // keys opened and not closed yet
    std::vector<std::string> deleted;  // "HKLM\path", in the order of deletion
    std::vector<std::string> hiveLog;  // "load <name> <file>", "unload <name>", in order

    MemKey& add(Hive hive, const std::string& path) { return root(hive).add(path); }
    MemKey* find(Hive hive, const std::string& path) { return root(hive).findPath(path); }

    // The contents of a hive file on "disk": what loadHive shows and
    // unloadHive writes back.
    MemKey& hiveFile(const std::string& file) {
        std::unique_ptr<MemKey>& f = files_[file];
        if (!f) f = std::make_unique<MemKey>(MemKey{.name = file});
        return *f;
    }
    // Names below HKEY_USERS that are loaded hives.
    std::vector<std::string> loadedHives() const {
        std::vector<std::string> names;
        for (const auto& [name, file] : loaded_) names.push_back(name);
        return names;
    }

    std::unique_ptr<RegistryKey> open(Hive hive, const std::string& path, KeyAccess access) override {
        MemKey* k = find(hive, path);
        if (!k || k->denied.count(access)) return nullptr;
        return std::make_unique<Open>(*this, hive, path, *k, nullptr);
    }

    // Component by component as the real one: a link on the way is refused.
    Result<std::unique_ptr<RegistryKey>> openExisting(Hive hive, const std::string& path, KeyAccess access) override {
        MemKey* parent = nullptr;
        MemKey* k = &root(hive);
        if (!path.empty()) {
            for (const std::string& part : MemKey::split(path)) {
                parent = k;
                k = part.empty() ? nullptr : k->find(part);
                if (!k) return std::unique_ptr<RegistryKey>();
                if (k->link) return fail(errPathChanged(rootPrefix(hive) + "\\" + path));
            }
        }
        if (k->denied.count(access)) return fail("access denied: " + path);
        return std::unique_ptr<RegistryKey>(std::make_unique<Open>(*this, hive, path, *k, parent));
    }

    Status deleteValue(Hive hive, const std::string& path, const std::string& name) override {
        Result<std::unique_ptr<RegistryKey>> open = openExisting(hive, path, KeyAccess::QueryValue);
        if (!open) return fail(open.error());
        MemKey* k = find(hive, path);
        if (!*open || !k->values.contains(name)) return {};
        if (k->failDelete) return fail("access denied: " + path + "\\" + name);
        k->values.erase(name);
        deleted.push_back(rootPrefix(hive) + "\\" + path + "\\" + name);
        return {};
    }

    Status loadHive(const std::string& name, const std::string& file) override {
        if (hku_.find(name)) return fail("already loaded: " + name);
        auto it = files_.find(file);
        if (it == files_.end() || !it->second) return fail("cannot load: " + file);
        std::unique_ptr<MemKey> tree = std::move(it->second);
        files_.erase(it);
        tree->name = name;
        hku_.subKeys.push_back(std::move(tree));
        loaded_[name] = file;
        hiveLog.push_back("load " + name + " " + file);
        return {};
    }

    // Refused while a key is open, as Windows refuses it while a key of the
    // hive is.
    Status unloadHive(const std::string& name) override {
        const auto it = loaded_.find(name);
        if (it == loaded_.end()) return fail("not loaded: " + name);
        if (openKeys > 0) return fail("access denied (keys open): " + name);
        for (auto& k : hku_.subKeys) {
            if (k && k->name == name) {
                k->name = it->second;
                files_[it->second] = std::move(k);
            }
        }
        std::erase_if(hku_.subKeys, [](const auto& p) { return !p; });
        hiveLog.push_back("unload " + name);
        loaded_.erase(it);
        return {};
    }

private:
    class Open final : public RegistryKey {
    public:
        Open(MemRegistry& reg, Hive hive, std::string path, MemKey& k, MemKey* parent)
            : reg_(reg), hive_(hive), path_(std::move(path)), k_(k), parent_(parent) {
            ++reg_.openKeys;
        }
        ~Open() override { --reg_.openKeys; }
        Result<std::vector<std::string>> subKeyNames() override {
            if (k_.failListing) return fail("listing failed: " + k_.name);
            std::vector<std::string> names;
            for (const auto& s : k_.subKeys) names.push_back(s->name);
            return names;
        }
        std::string textValue(const std::string& name) override {
            if (name == "DisplayName") return k_.displayName.value_or("");
            const auto it = k_.values.find(name);
            return it == k_.values.end() ? std::string() : it->second;
        }
        Result<std::vector<RegistryValue>> textValues() override {
            if (k_.failListing) return fail("listing failed: " + k_.name);
            std::vector<RegistryValue> values;
            if (k_.displayName) values.push_back({"DisplayName", *k_.displayName});
            for (const auto& [name, text] : k_.values) values.push_back({name, text});
            return values;
        }
        Result<std::vector<std::string>> valueNames() override {
            if (k_.failListing) return fail("listing failed: " + k_.name);
            std::vector<std::string> names;
            for (const auto& [name, text] : k_.values) names.push_back(name);
            return names;
        }

        Result<std::unique_ptr<RegistryKey>> openChild(const std::string& name, KeyAccess access) override {
            const std::string path = path_.empty() ? name : path_ + "\\" + name;
            MemKey* sub = k_.find(name);
            if (!sub) return std::unique_ptr<RegistryKey>();
            if (sub->denied.count(access)) return fail("access denied: " + path);
            return std::unique_ptr<RegistryKey>(std::make_unique<Open>(reg_, hive_, path, *sub, &k_));
        }
        bool isLink() override { return k_.link; }
        // The key goes from its parent; this handle is left holding nothing.
        Status deleteKey() override {
            if (!parent_) return fail("access denied (a hive's root): " + path_);
            if (!k_.subKeys.empty()) return fail("access denied (has subkeys): " + path_);
            if (k_.failDelete) return fail("access denied: " + path_);
            reg_.deleted.push_back(rootPrefix(hive_) + "\\" + path_);
            std::erase_if(parent_->subKeys, [&](const auto& p) { return p.get() == &k_; });
            return {};
        }

    private:
        MemRegistry& reg_;
        Hive hive_;
        std::string path_;  // below the hive, as opened
        MemKey& k_;
        MemKey* parent_;  // null for what `open` gave and for a hive's root
    };

    MemKey& root(Hive h) {
        switch (h) {
            case Hive::CurrentUser: return hkcu_;
            case Hive::Users: return hku_;
            case Hive::LocalMachine: break;
        }
        return hklm_;
    }
    MemKey hklm_{.name = "HKLM"};
    MemKey hkcu_{.name = "HKCU"};
    MemKey hku_{.name = "HKU"};
    std::map<std::string, std::unique_ptr<MemKey>> files_;
    std::map<std::string, std::string> loaded_;  // name below HKU -> file
};
