#pragma once
// The passwords that opened enciphered recordings, per recording path, remembered
// for the life of the process so that a second open needs no request. It lives in
// memory only; entries are added or replaced, never removed. Every thread that opens
// recordings shares it, so each call takes its lock. Passwords are never logged.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

struct PWDInfo {
    std::u16string path;
    std::string password;
};

class PasswordList {
public:
    // The process-wide list.
    static PasswordList& Instance();

    // The password stored for exactly this path (case counts); none for an empty path.
    std::optional<std::string> Find(std::u16string_view path) const;
    // Replaces the password of the path's entry, or appends one. Nothing for an
    // empty path or password.
    void Store(std::u16string_view path, std::string_view password);
    // Every stored password, in list order (a copy: the list may change meanwhile).
    std::vector<std::string> Passwords() const;

private:
    mutable std::mutex mutex_;
    std::vector<PWDInfo> entries_;
};

// The process-wide list's operations.
std::optional<std::string> FindFilePassword(std::u16string_view path);
void StoreFilePassword(std::u16string_view path, std::string_view password);
std::vector<std::string> StoredFilePasswords();

}  // namespace qlx
