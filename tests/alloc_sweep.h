// The allocation-failure sweep: runs a scenario once for every allocation it
// makes, failing that one (and once more failing it and every later one),
// and holds each run to the rules below.
//
// A scenario is a function of a SweepRun. It prepares what it needs, calls
// Arm() just before the operations under test and Disarm() right after
// them, then inspects the outcome: it stores the picture it made in Pixels
// and reports a broken rule of its own with Problem() (only while disarmed:
// the report itself allocates). Between Arm and Disarm it must not allocate
// for its own purposes.
//
// For each scenario and each of two threads, the calling one after it ran
// the scenario once ("warm") and a new thread for every run ("fresh", a
// thread that has never drawn, so that its per-thread storage is made inside
// the failing run):
//   1. a clean run on a new thread gives the reference picture;
//   2. a counting run gives n, the scenario's allocations on that thread;
//   3. for k = 1 .. n, once failing call k and once failing calls k, k + 1,
//      ...: no exception may leave the scenario, the scenario's own checks
//      must hold, and a run that failed nothing must give the reference
//      picture; then, on the same thread, the scenario once more with memory
//      must give the reference picture (nothing of the failure stays behind:
//      per-thread storage, memos, kept blocks and list chunks included).
// Leaks are LeakSanitizer's: in the sanitizer build a recoverable leak check
// follows every sweep.
//
// With SKIN_SWEEP_FORK=1 in the environment every failing run goes to a
// child process of its own, so that a run that aborts is reported with its
// k instead of ending the test program (slower; for finding such cases).
#ifndef TESTS_ALLOC_SWEEP_H
#define TESTS_ALLOC_SWEEP_H

#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fail.h"

#if defined(__SANITIZE_ADDRESS__)
#define SWEEP_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SWEEP_LSAN 1
#endif
#endif
#ifdef SWEEP_LSAN
#include <sanitizer/lsan_interface.h>
#endif

class SweepRun
{
public:
    long long FailAt = 0;     // 0: nothing fails
    bool FailAfter = false;
    // Filled by Disarm.
    long long Calls = 0;
    long long Failed = 0;
    bool WatchedFailed = false;
    bool Armed = false;
    std::vector<uint32_t> Pixels;
    std::string Problems;
    // The growth, from Arm to Disarm, of the count given to WatchSkips.
    long long Skipped = 0;
    bool SkipsWatched = false, SkipsShow = false;

    // Before Arm: Count is the calling thread's count of steps the code
    // under test skipped because memory could not be had. The sweep then
    // demands that a run whose picture differs from the clean one counted a
    // skipped step, that a run where nothing failed counted none, and with
    // Show (every skip of the armed part changes the picture) that a run
    // whose picture is the clean one counted none either.
    void WatchSkips(unsigned long long (*Count)(), bool Show)
    {
        SkipCount = Count;
        SkipsWatched = Count != nullptr;
        SkipsShow = Show;
    }

    // With ListedCallersOnly only the requests of the libraries listed with
    // AllocFailListCaller count and fail.
    void Arm(bool ListedCallersOnly = false)
    {
        SkipsBefore = SkipCount ? SkipCount() : 0;
        Scope.emplace(FailAt, FailAfter, ListedCallersOnly);
        Armed = true;
    }
    // Inside Arm .. Disarm: a failed request of exactly Bytes bytes is
    // recorded in WatchedFailed.
    void Watch(size_t Bytes)
    {
        if (Scope)
            Scope->Watch(Bytes);
    }
    void Disarm()
    {
        if (!Scope)
            return;
        Calls = Scope->Calls();
        Failed = Scope->Failed();
        WatchedFailed = Scope->WatchedFailed();
        Scope.reset();
        Skipped = SkipCount ? (long long)(SkipCount() - SkipsBefore) : 0;
    }
    // A broken rule; call only while disarmed.
    void Problem(const std::string &What)
    {
        if (!Problems.empty())
            Problems += "; ";
        Problems += What;
    }
    void Check(bool Holds, const char *What)
    {
        if (!Holds)
            Problem(What);
    }

private:
    std::optional<AllocFailScope> Scope;
    unsigned long long (*SkipCount)() = nullptr;
    unsigned long long SkipsBefore = 0;
};

typedef std::function<void(SweepRun &)> SweepScenario;

namespace sweep_detail
{

// One run of the scenario on the calling thread; an exception that leaves
// it is a problem of the run.
inline void RunOnce(const SweepScenario &S, SweepRun &R)
{
    try
    {
        S(R);
    }
    catch (const std::exception &e)
    {
        R.Disarm();
        R.Problem(std::string("exception out of the scenario: ") + e.what());
    }
    catch (...)
    {
        R.Disarm();
        R.Problem("exception out of the scenario");
    }
    R.Disarm();
}

// The outcome of one failing run and of the run with memory after it.
struct Trial
{
    SweepRun Failing, Again;
};

inline void RunTrial(const SweepScenario &S, long long k, bool After, Trial &T)
{
    T.Failing.FailAt = k;
    T.Failing.FailAfter = After;
    RunOnce(S, T.Failing);
    RunOnce(S, T.Again);
}

// Runs f on a new thread and waits for it.
inline void OnNewThread(const std::function<void()> &f)
{
    std::thread t(f);
    t.join();
}

// A trial in a child process: the problems come back through a pipe, an
// abnormal end of the child is a problem of its own.
inline std::string TrialInChild(const std::function<std::string()> &f)
{
    int fd[2];
    if (pipe(fd) != 0)
        return "pipe failed";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fd[0]);
        std::string r = f();
        ssize_t w = write(fd[1], r.data(), r.size());
        (void)w;
        _exit(0);
    }
    close(fd[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return got + (got.empty() ? "" : "; ") + "the run ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return got + (got.empty() ? "" : "; ") + "the run exited with " + std::to_string(WEXITSTATUS(status));
    return got;
}

inline bool ForkEach()
{
    const char *e = getenv("SKIN_SWEEP_FORK");
    return e && *e && strcmp(e, "0") != 0;
}

} // namespace sweep_detail

// Sweeps the scenario on the calling (warm) thread or on fresh threads;
// every broken rule becomes a test failure naming k. Returns the number of
// allocations the scenario made (the n of the sweep).
inline long long Sweep(const SweepScenario &S, bool Fresh)
{
    using namespace sweep_detail;
    SweepRun Ref;
    OnNewThread([&] { RunOnce(S, Ref); });
    EXPECT_EQ(Ref.Problems, "") << "clean run";
    if (!Ref.Problems.empty())
        return 0;

    SweepRun Count;
    if (Fresh)
        OnNewThread([&] { RunOnce(S, Count); });
    else
    {
        SweepRun Warm;
        RunOnce(S, Warm);
        RunOnce(S, Count);
    }
    EXPECT_EQ(Count.Problems, "") << "counting run";
    EXPECT_TRUE(Count.Pixels == Ref.Pixels) << "counting run: picture differs from a clean run on a new thread";
    const long long n = Count.Calls;
    const bool Fork = ForkEach();

    int Reported = 0;
    for (long long k = 1; k <= n; k++)
        for (int After = 0; After <= 1; After++)
        {
            std::string Problems;
            auto Judge = [&](Trial &T) {
                std::string p = T.Failing.Problems;
                if (T.Failing.Failed == 0 && T.Failing.Pixels != Ref.Pixels)
                    p += std::string(p.empty() ? "" : "; ") + "nothing failed, yet the picture differs";
                if (T.Failing.SkipsWatched)
                {
                    const bool Differs = T.Failing.Pixels != Ref.Pixels;
                    if (Differs && T.Failing.Skipped == 0)
                        p += std::string(p.empty() ? "" : "; ") + "the picture differs, yet no step counted as skipped";
                    if (T.Failing.Failed == 0 && T.Failing.Skipped != 0)
                        p += std::string(p.empty() ? "" : "; ") + "nothing failed, yet a step counted as skipped";
                    if (T.Failing.SkipsShow && !Differs && T.Failing.Skipped != 0)
                        p += std::string(p.empty() ? "" : "; ") +
                             "a step counted as skipped, yet the picture is the clean one";
                }
                if (!T.Again.Problems.empty())
                    p += std::string(p.empty() ? "" : "; ") + "run with memory afterwards: " + T.Again.Problems;
                if (T.Again.Pixels != Ref.Pixels)
                    p += std::string(p.empty() ? "" : "; ") + "run with memory afterwards: picture differs from a clean run";
                return p;
            };
            auto Run = [&]() {
                Trial T;
                if (Fresh)
                    OnNewThread([&] { RunTrial(S, k, After != 0, T); });
                else
                    RunTrial(S, k, After != 0, T);
                return Judge(T);
            };
            Problems = Fork ? TrialInChild(Run) : Run();
            if (!Problems.empty() && Reported++ < 20)
                ADD_FAILURE() << (Fresh ? "fresh thread" : "warm thread") << ", failing allocation " << k
                              << (After ? " and every later one" : "") << " of " << n << ": " << Problems;
        }
#ifdef SWEEP_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks after the sweep";
#endif
    return n;
}

#endif
