/*
 * Keeps one password per recording path in a process-wide vector, searched linearly under one
 * mutex. The free functions at the end forward to the single instance.
 */
#include "formats/core/PasswordList.h"

#include <algorithm>

namespace qlx {

PasswordList& PasswordList::Instance()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race.
    static PasswordList list;
    return list;
}

std::optional<std::string> PasswordList::Find(std::u16string_view path) const
{
    if (path.empty()) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
        [path](const PWDInfo& e) { return e.path == path; });
    if (entry == entries_.end()) {
        return std::nullopt;
    }
    // The copy is made while the lock is held, since a Store on another thread may change this
    // string or move the entries.
    return entry->password;
}

// Searching and appending under the same lock keeps paths unique, even when two threads store the
// same new path.
void PasswordList::Store(std::u16string_view path, std::string_view password)
{
    if (path.empty() || password.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
        [path](const PWDInfo& e) { return e.path == path; });
    if (entry != entries_.end()) {
        entry->password.assign(password);
        return;
    }
    entries_.push_back(PWDInfo{std::u16string(path), std::string(password)});
}

std::vector<std::string> PasswordList::Passwords() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> passwords;
    passwords.reserve(entries_.size());
    for (const PWDInfo& e : entries_) {
        passwords.push_back(e.password);
    }
    return passwords;
}

std::optional<std::string> FindFilePassword(std::u16string_view path)
{
    return PasswordList::Instance().Find(path);
}

void StoreFilePassword(std::u16string_view path, std::string_view password)
{
    PasswordList::Instance().Store(path, password);
}

std::vector<std::string> StoredFilePasswords()
{
    return PasswordList::Instance().Passwords();
}

}  // namespace qlx
