// The per-path list of passwords that opened enciphered recordings.

#include "formats/core/PasswordList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qlx {
namespace {

// All steps run on one list in order, so each expectation includes what the earlier steps stored.
TEST(PasswordList, FindAndStore)
{
    struct Step {
        bool store;
        std::u16string path;
        std::string password;
        std::optional<std::string> found;  // what Find(path) gives after the step
    };
    const Step steps[] = {
        {false, u"/rec/A.AVI", "", std::nullopt},
        {true, u"/rec/A.AVI", "first", "first"},
        {false, u"/rec/a.avi", "", std::nullopt},    // case counts
        {false, u"/rec/A.AVI ", "", std::nullopt},   // the whole text counts
        {false, u"/rec/A.AV", "", std::nullopt},
        {true, u"/rec/A.AVI", "second", "second"},   // replaced, not added
        {true, u"/rec/B.AVI", "other", "other"},
        {true, u"", "nopath", std::nullopt},         // nothing stored without a path
        {true, u"/rec/C.AVI", "", std::nullopt},     // nor without a password
        {false, u"/rec/A.AVI", "", "second"},
    };
    PasswordList list;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.path.begin(), s.path.end()));
        if (s.store) {
            list.Store(s.path, s.password);
        }
        // Checked after lookups and stores alike, so a refused store also has to leave Find
        // without a result.
        EXPECT_EQ(list.Find(s.path), s.found);
    }
    // Replacing a password keeps its place: "second" still stands before "other", and the two
    // refused stores left nothing.
    EXPECT_EQ(list.Passwords(), (std::vector<std::string>{"second", "other"}));
}

TEST(PasswordList, ProcessWideListIsShared)
{
    // The shared list keeps entries for the life of the process, so this path must not have been
    // stored earlier.
    const std::u16string path = u"/process/wide/\u00e9.avi";
    EXPECT_EQ(FindFilePassword(path), std::nullopt);
    StoreFilePassword(path, "pw");
    EXPECT_EQ(PasswordList::Instance().Find(path), "pw");
    const auto all = StoredFilePasswords();
    // Searches instead of comparing the whole list, which may hold entries of other tests.
    EXPECT_NE(std::find(all.begin(), all.end(), "pw"), all.end());
}

TEST(PasswordList, ConcurrentStoresAndFinds)
{
    PasswordList list;
    constexpr int kThreads = 4;
    constexpr int kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, t] {
            for (int i = 0; i < kEntries; ++i) {
                // Makes a distinct path for each i: the letter repeats after 26, but the run of x
                // grows, so 1 gives "Bx" and 27 gives "Bxx".
                const std::u16string path = u"/t" + std::u16string(1, char16_t(u'0' + t)) + u"/"
                    + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x');
                list.Store(path, "p" + std::to_string(i));
                // The thread digit keeps paths apart, so no other thread can replace this entry in
                // between.
                EXPECT_EQ(list.Find(path), "p" + std::to_string(i));
                // The result is not used; the call reads the whole list while other threads store.
                list.Passwords();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 * 200 distinct paths give 800 entries, so a lost store would show.
    EXPECT_EQ(list.Passwords().size(), size_t{kThreads * kEntries});
}

}  // namespace
}  // namespace qlx
