// The process-wide event-callback registry.

#include "formats/core/EventCallbackRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qlx {
namespace {

// Ignores its arguments. Its address and its result of 1 set it apart from AskPassword.
uintptr_t First(uint32_t, const void*, uintptr_t) { return 1; }

// The answer travels as a pointer cast to uintptr_t, with 0 for no answer. Checking for 77 proves
// that the registered user value comes back to the callback.
uintptr_t AskPassword(uint32_t id, const void* data, uintptr_t user) {
    const auto* request = static_cast<const RecordingPasswordRequest*>(data);
    EXPECT_EQ(id, ENGINE_EVENT_ASK_PASSWORD);
    EXPECT_EQ(request->path, u"/rec/PICT0001.AVI");
    // Static, so the pointer is still valid after the callback returns.
    static const char kAnswer[] = "secret";
    return request->hint && user == 77 ? reinterpret_cast<uintptr_t>(kAnswer) : 0;
}

TEST(EventCallbackRegistry, SecondRegistrationReplacesTheFirst)
{
    EXPECT_EQ(RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, First, 1), 0);
    // Replacing an entry returns 0, just like a first registration.
    EXPECT_EQ(RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, AskPassword, 77), 0);
    const auto entry = FindEventCallback(ENGINE_EVENT_ASK_PASSWORD);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, ENGINE_EVENT_ASK_PASSWORD);
    EXPECT_EQ(entry->callback, &AskPassword);
    EXPECT_EQ(entry->user, 77u);

    // What the AVI reader does: ask, and copy the answer at once.
    const RecordingPasswordRequest request{u"/rec/PICT0001.AVI", u"hint"};
    const auto answer = entry->callback(entry->id, &request, entry->user);
    ASSERT_NE(answer, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer)), "secret");
    // Without a hint the callback declines, which the caller sees as 0.
    const RecordingPasswordRequest noHint{u"/rec/PICT0001.AVI", std::nullopt};
    EXPECT_EQ(entry->callback(entry->id, &noHint, entry->user), 0u);
}

TEST(EventCallbackRegistry, UnknownIdGivesNothing)
{
    EXPECT_FALSE(FindEventCallback(0xDEAD));
    // The registry is shared by the whole process and nothing here removes entries, so the tests
    // use separate ids: 5 here, 1000 to 1049 below.
    RegisterEventCallback(5, First, 0);
    EXPECT_TRUE(FindEventCallback(5));
    EXPECT_FALSE(FindEventCallback(6));
}

TEST(EventCallbackRegistry, RegistrationsAndLookUpsFromManyThreads)
{
    constexpr uint32_t kBase = 1000;
    constexpr int kThreads = 4;
    constexpr uint32_t kIds = 50;
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest can be
        // references, since the threads are joined before those variables go away.
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kIds; ++i) {
                RegisterEventCallback(kBase + i, First, static_cast<uintptr_t>(t));
                // Another thread may have replaced the entry by now, so only its presence is
                // checked, not its user value.
                if (!FindEventCallback(kBase + i)) {
                    ++misses;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(misses.load(), 0);
    for (uint32_t i = 0; i < kIds; ++i) {
        const auto entry = FindEventCallback(kBase + i);
        ASSERT_TRUE(entry);
        EXPECT_LT(entry->user, static_cast<uintptr_t>(kThreads));  // one entry per id, from some thread
    }
}

}  // namespace
}  // namespace qlx
