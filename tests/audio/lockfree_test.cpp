// The lock-free building blocks between two threads: the single-producer
// ring hands over every item once and in order, however its capacity wraps,
// and a seqlock reader never sees a record half written, with one writer or
// several. Run under ThreadSanitizer too.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/seqlock.h"
#include "audio/spsc_ring.h"

namespace dravius::audio::test {
namespace {

TEST(SpscRing, HandsOverEveryItemOnceAndInOrderAcrossThreads) {
    constexpr uint64_t kItems = 200000;
    for (size_t capacity : {size_t(1), size_t(2), size_t(3), size_t(64)}) {
        SCOPED_TRACE(capacity);
        SpscRing<uint64_t> ring(capacity);
        std::thread producer([&] {
            for (uint64_t i = 0; i < kItems;)
                if (ring.push(i)) ++i;
        });
        uint64_t next = 0, wrong = 0;
        while (next < kItems) {
            if (uint64_t* item = ring.front()) {
                wrong += *item != next;
                ++next;
                ring.pop();
            }
        }
        producer.join();
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(ring.front(), nullptr);
    }
}

TEST(SpscRing, AWriteLimitKeepsSlotsFree) {
    SpscRing<int> ring(4);
    for (int i = 0; i < 3; ++i) {
        int* slot = ring.beginWrite(3);
        ASSERT_NE(slot, nullptr);
        *slot = i;
        ring.commitWrite();
    }
    EXPECT_EQ(ring.beginWrite(3), nullptr);  // three filled: the limit
    EXPECT_NE(ring.beginWrite(), nullptr);   // the fourth is there for a write without it
    EXPECT_TRUE(ring.push(3));
    EXPECT_FALSE(ring.push(4));              // full
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(ring.front(), nullptr);
        EXPECT_EQ(*ring.front(), i);
        ring.pop();
    }
    EXPECT_EQ(ring.front(), nullptr);
}

// Every word of a record is the same number, so a torn read shows.
struct Record {
    uint32_t words[7];
    static Record of(uint32_t n) {
        Record r;
        for (uint32_t& w : r.words) w = n;
        return r;
    }
    bool whole() const {
        for (uint32_t w : words)
            if (w != words[0]) return false;
        return true;
    }
};

template <Writers W>
void readersSeeOnlyWholeRecords(int writers) {
    Seqlock<Record, W> lock(Record::of(0));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, reads{0};
    std::thread reader([&] {
        do {
            Record r;
            if (lock.tryLoad(r)) {
                torn += !r.whole();
                ++reads;
            }
            torn += !lock.load().whole();
            // A loaded machine can schedule the reader only between the
            // writers' stores, where every tryLoad fails: it keeps on until
            // one succeeded, which it does once the writers are done.
        } while (!done.load() || reads.load() == 0);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t)
        threads.emplace_back([&lock, t] {
            for (uint32_t i = 1; i <= 50000; ++i) lock.store(Record::of(i * 8 + uint32_t(t)));
        });
    for (auto& t : threads) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_TRUE(lock.load().whole());
    EXPECT_EQ(lock.sequence() % 2, 0u);
}

TEST(Seqlock, ReadersSeeOnlyWholeRecordsFromOneWriter) { readersSeeOnlyWholeRecords<Writers::One>(1); }

TEST(Seqlock, ReadersSeeOnlyWholeRecordsFromWritersTakingTurns) { readersSeeOnlyWholeRecords<Writers::Many>(3); }

// Debug builds stop a program whose second thread uses a single-thread side.
TEST(ThreadCheck, ASecondThreadOnTheProducerSideStopsADebugBuild) {
#if defined(NDEBUG) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "checked in debug builds without ThreadSanitizer, which forks badly";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SpscRing<int> ring(4);
            ring.push(1);
            std::thread([&] { ring.push(2); }).join();
        },
        "second thread");
    SpscRing<int> ring(4);  // one thread on each side is fine
    std::thread([&] { ring.push(1); }).join();
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(*ring.front(), 1);
#endif
}

}  // namespace
}  // namespace dravius::audio::test
