// Reference counts, constant strings and bundle/log registries used from several threads at once.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// 8 threads each run 20000 balanced retain/release pairs. A lost update to the count would leave
// it other than 1 at the end, or free the string early.
TEST(CFThreads, SharedObjectSurvivesConcurrentRetainRelease) {
    CFStringRef shared = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingUTF8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                CFRetain(shared);
                CFRelease(shared);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(CFGetRetainCount(shared), 1);
    CFRelease(shared);
}

TEST(CFThreads, ConstantStringsInternToOneObjectAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kNames = 200;
    std::vector<std::vector<CFStringRef>> seen(kThreads, std::vector<CFStringRef>(kNames));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Spinning on go holds every started thread until all have been created, so their
            // lookups overlap.
            while (!go.load()) {}
            for (int i = 0; i < kNames; ++i) {
                // Since 7 and 200 share no factor, (i*7+t)%200 visits every index once per thread,
                // in an order that differs per thread. For t=1 the order is 1, 8, 15, and so on,
                // so every slot of seen is written.
                const std::string name = "qsd.thread.constant." + std::to_string((i * 7 + t) % kNames);
                seen[t][static_cast<size_t>((i * 7 + t) % kNames)] = __CFStringMakeConstantString(name.c_str());
            }
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    // Each name must map to the same pointer in every thread as in thread 0.
    for (int i = 0; i < kNames; ++i)
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][static_cast<size_t>(i)], seen[0][static_cast<size_t>(i)]) << i;
}

TEST(CFThreads, ConcurrentLoggingKeepsLinesWhole) {
    // A lambda with no captures converts to the sink's function pointer, so the vector is static
    // to be reachable from it. The sink pushes with no lock of its own, so the count of 400 holds
    // only if sink calls never overlap.
    static std::vector<std::string> lines;
    QSDSetLogSink([](const char* line, void*) { lines.push_back(line); }, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) NSLog(CFSTR("thread %d message %d %@"), t, i, CFSTR("end"));
        });
    for (auto& t : threads) t.join();
    QSDSetLogSink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 400u);
    // Every line must still carry its final %@ text, so no message was cut or interleaved.
    for (const std::string& line : lines) EXPECT_NE(line.find(" end"), std::string::npos) << line;
}

TEST(CFThreads, BundleLookupsFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> mains{0};
    CFBundleRef expected = CFBundleGetMainBundle();
    // 6 threads times 20 lookups give 120 only when every call returns the bundle first seen on
    // the main thread.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (CFBundleGetMainBundle() == expected) ++mains;
                // An identifier that no bundle has gives null.
                EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.qsd.none")), nullptr);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mains.load(), 120);
}
