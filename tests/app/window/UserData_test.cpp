// The user-data table of a recording, fetched through the engine link: the
// entry count, each entry's payload bytes within the payload, and a failed
// fetch or a reset leaving the table empty.

#include "app/window/UserData.h"

#include "FakeEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qlx::ui {
namespace {

using testing::FakeEngine;

// The fixture scripts a fake engine with a payload and a table of entries, and each test loads
// them through the real class and reads entries back as text. The entries are spans into the
// payload, so what matters is that no span ever reaches outside it. Broken ranges, failed fetches
// and resets must all give empty spans.
std::string Text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class UserData : public ::testing::Test {
protected:
    void SetUp() override {
        engine.userDataResult = 0;
        // The two literals join into 30 bytes, 24 and 6 long, matching the offset and size of the
        // first two entries below. The third entry ends at 28 + 4 = 32 on purpose.
        const std::string payload = "GX0512,GY-256,GZ1024,GP2" "GX0100";
        engine.userPayload.assign(payload.begin(), payload.end());
        engine.userTable = {{0, 0, 24}, {1, 24, 6}, {2, 28, 4}};  // 36 bytes
    }
    FakeEngine engine;
    std::mutex lock;
    // Declared last because it is built from the engine and the mutex, and members are constructed
    // in declaration order.
    CUserData data{engine, lock};
};

TEST_F(UserData, ThirtySixBytesGiveThreeEntries) {
    ASSERT_TRUE(data.Load(nullptr, 4));
    EXPECT_EQ(engine.calls.back(), "RMGetUserDataTable(4)");
    EXPECT_EQ(data.GetCount(), 3);
    EXPECT_EQ(Text(data.GetEntry(0)), "GX0512,GY-256,GZ1024,GP2");
    EXPECT_EQ(Text(data.GetEntry(1)), "GX0100");
    EXPECT_TRUE(data.GetEntry(2).empty()) << "offset 28 + 4 reaches past the 30 payload bytes";
    EXPECT_TRUE(data.GetEntry(3).empty());
    EXPECT_TRUE(data.GetEntry(-1).empty());
}

TEST_F(UserData, AFailedFetchLeavesItEmpty) {
    // A successful load comes first, so the test shows that the failed one also drops the earlier
    // entries.
    ASSERT_TRUE(data.Load(nullptr, 0));
    engine.userDataResult = -1;
    EXPECT_FALSE(data.Load(nullptr, 99));
    EXPECT_EQ(data.GetCount(), 0);
    EXPECT_TRUE(data.GetEntry(0).empty());
}

TEST_F(UserData, ATableWithoutPayloadHasEntriesButNoBytes) {
    engine.userPayload.clear();
    // False does not mean an empty table: the three entries are counted although none has bytes.
    EXPECT_FALSE(data.Load(nullptr, 0));
    EXPECT_EQ(data.GetCount(), 3);
    EXPECT_TRUE(data.GetEntry(0).empty());
}

TEST_F(UserData, AnEntryPastTheEndOfTheAddressRangeIsEmpty) {
    // In 32 bits the end would wrap to 0x10, which is below the 30 payload bytes, so a check on
    // the wrapped sum would wrongly accept this entry.
    engine.userTable = {{0, 0xFFFFFFF0u, 0x20}};
    ASSERT_TRUE(data.Load(nullptr, 0));
    EXPECT_TRUE(data.GetEntry(0).empty());
}

TEST_F(UserData, ResetFreesTheTable) {
    ASSERT_TRUE(data.Load(nullptr, 0));
    data.Reset();
    EXPECT_EQ(data.GetCount(), 0);
    EXPECT_TRUE(data.GetEntry(0).empty());
}

}  // namespace
}  // namespace qlx::ui
