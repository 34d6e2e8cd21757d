// The fake platform itself, where the plugin's reads on many threads rely on
// it answering as a remote computer does: a connection serves one call at a
// time and two connections serve theirs at once; a handle keeps the rights
// it was opened with; threads and events can be made from many threads.
// A wait below has a bound only so that a fake that fails the case ends it
// instead of hanging: a fake that works meets every condition without it.
#include "services/PluginControl.h"
#include "tests/fake/Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Whether the condition came true before the bound.
bool Eventually(const std::function<bool()>& condition)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > bound) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

SC_HANDLE Connect(DWORD access)
{
    return ServiceControl::OpenSCManagerW(Wide("SRV01").c_str(), Wide("ServicesActive").c_str(),
                                          access);
}

SC_HANDLE Open(SC_HANDLE manager, const std::string& key, DWORD access)
{
    return ServiceControl::OpenServiceW(manager, Wide(key).c_str(), access);
}

// The calls logged, without the output count.
std::vector<std::string> Logged(const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& call : CallsSoFar()) {
        if (call.rfind(name, 0) == 0) {
            found.push_back(call.substr(0, call.rfind(" @")));
        }
    }
    return found;
}

DWORD StateOf(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    return ServiceControl::QueryServiceStatus(service, &status) != 0 ? status.dwCurrentState : 0;
}

class FakeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetFake();
        Script().services = {Service("Spooler", "Spooler"), Service("LanmanServer", "LanmanServer"),
                             Service("Telnet", "Telnet")};
    }
    void TearDown() override { JoinFakeThreads(); }
};

// Two workers sharing one manager handle wait for each other, as on the
// platform: the second call is served only once the first has answered.
TEST_F(FakeTest, OneConnectionServesOneCallAtATime)
{
    SC_HANDLE manager = Connect(SC_MANAGER_CONNECT);
    SC_HANDLE first = Open(manager, "Spooler", SERVICE_QUERY_STATUS);
    SC_HANDLE second = Open(manager, "LanmanServer", SERVICE_QUERY_STATUS);
    std::atomic<bool> inside{false};
    std::atomic<bool> secondQueued{false};
    Script().onCall = [&](const std::string& call) {
        if (call == "QueryServiceStatus(service 0)") {
            inside = true;
            secondQueued = Eventually([] { return FakeCallsWaiting() == 1; });
        }
    };
    std::thread one([&] { EXPECT_EQ(StateOf(first), SERVICE_RUNNING); });
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    std::thread two([&] { EXPECT_EQ(StateOf(second), SERVICE_RUNNING); });
    one.join();
    two.join();
    EXPECT_TRUE(secondQueued) << "the second call did not wait for the first";
    EXPECT_EQ(FakeMostConcurrentCalls(), 1U);
    EXPECT_EQ(FakeConnections(), 1U);
    EXPECT_EQ(Logged("QueryServiceStatus"),
              (std::vector<std::string>{"QueryServiceStatus(service 0)",
                                        "QueryServiceStatus(service 1)"}));
}

// Workers with a connection each are served at once: both calls are inside
// the computer together.
TEST_F(FakeTest, TwoConnectionsServeTheirCallsAtOnce)
{
    SC_HANDLE firstManager = Connect(SC_MANAGER_CONNECT);
    SC_HANDLE secondManager = Connect(SC_MANAGER_CONNECT);
    EXPECT_NE(firstManager, secondManager);
    SC_HANDLE first = Open(firstManager, "Spooler", SERVICE_QUERY_STATUS);
    SC_HANDLE second = Open(secondManager, "LanmanServer", SERVICE_QUERY_STATUS);
    EXPECT_EQ(Logged("OpenServiceW"),
              (std::vector<std::string>{"OpenServiceW(manager, \"Spooler\", 4)",
                                        "OpenServiceW(manager 2, \"LanmanServer\", 4)"}));
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    Script().onCall = [&](const std::string& call) {
        if (call.rfind("QueryServiceStatus(", 0) == 0) {
            ++arrived;
            if (Eventually([&] { return arrived.load() == 2; })) {
                ++met;
            }
        }
    };
    std::thread one([&] { EXPECT_EQ(StateOf(first), SERVICE_RUNNING); });
    std::thread two([&] { EXPECT_EQ(StateOf(second), SERVICE_RUNNING); });
    one.join();
    two.join();
    EXPECT_EQ(met.load(), 2) << "one connection's call waited for the other's";
    EXPECT_EQ(FakeMostConcurrentCalls(), 2U);
    EXPECT_EQ(FakeConnections(), 2U);
}

// Two workers opening one service with different rights each keep their
// own: the later open does not take the earlier one's away, nor give its
// own to it.
TEST_F(FakeTest, EachServiceHandleKeepsItsOwnRights)
{
    SC_HANDLE withConfig =
        Open(Connect(SC_MANAGER_CONNECT), "Telnet", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    SC_HANDLE withoutConfig = Open(Connect(SC_MANAGER_CONNECT), "Telnet", SERVICE_QUERY_STATUS);
    ASSERT_NE(withConfig, nullptr);
    ASSERT_NE(withoutConfig, nullptr);
    EXPECT_NE(withConfig, withoutConfig);
    alignas(8) BYTE buffer[8192];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    DWORD needed = 0;
    EXPECT_NE(ServiceControl::QueryServiceConfigW(withConfig, config, sizeof buffer, &needed), 0);
    EXPECT_EQ(ServiceControl::QueryServiceConfigW(withoutConfig, config, sizeof buffer, &needed), 0);
    EXPECT_EQ(ServiceControl::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The listing asks the rights of the manager handle it is made on, whatever
// another connection was opened with since.
TEST_F(FakeTest, TheListingAsksItsOwnManagersRights)
{
    SC_HANDLE listing = Connect(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    SC_HANDLE named = Connect(SC_MANAGER_CONNECT);
    alignas(8) BYTE buffer[65536];
    const auto list = [&](SC_HANDLE manager) {
        DWORD needed = 0;
        DWORD returned = 0;
        DWORD resume = 0;
        return ServiceControl::EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                     SERVICE_STATE_ALL, buffer, sizeof buffer,
                                                     &needed, &returned, &resume, nullptr) != 0
                   ? returned
                   : 0;
    };
    EXPECT_EQ(list(listing), 3U);
    EXPECT_EQ(list(named), 0U);
    EXPECT_EQ(ServiceControl::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A handle the fake never handed out, or one from before the reset (a
// check's manager left over from the last), is refused as the platform
// refuses it.
TEST_F(FakeTest, AHandleNotHandedOutIsRefused)
{
    SC_HANDLE stale = Connect(SC_MANAGER_CONNECT);
    ResetFake();
    Script().services = {Service("Spooler", "Spooler")};
    EXPECT_EQ(Open(stale, "Spooler", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(ServiceControl::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Open(nullptr, "Spooler", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(ServiceControl::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FakeConnections(), 0U);
}

DWORD WINAPI Count(LPVOID ran)
{
    ++*static_cast<std::atomic<int>*>(ran);
    return 0;
}

// A pool of workers, each starting from its own thread: every thread and
// event made, each handle its own, more of them than a pool of 16 and the
// check's and the writer's threads.
TEST_F(FakeTest, ThreadsAndEventsAreMadeFromManyThreadsAtOnce)
{
    constexpr std::size_t Makers = 20;
    std::atomic<int> ran{0};
    std::atomic<bool> go{false};
    std::vector<HANDLE> made(2 * Makers, nullptr);
    std::vector<std::thread> makers;
    for (std::size_t i = 0; i < Makers; ++i) {
        makers.emplace_back([&, i] {
            while (!go) {
                std::this_thread::yield();
            }
            made[2 * i] = ProcessControl::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            made[2 * i + 1] = ProcessControl::CreateThread(nullptr, 0, Count, &ran, 0, nullptr);
        });
    }
    go = true;
    for (std::thread& maker : makers) {
        maker.join();
    }
    JoinFakeThreads();
    EXPECT_EQ(ran.load(), static_cast<int>(Makers));
    EXPECT_EQ(std::set<HANDLE>(made.begin(), made.end()).size(), made.size());
    EXPECT_EQ(std::set<HANDLE>(made.begin(), made.end()).count(nullptr), 0U);
}

} // namespace
