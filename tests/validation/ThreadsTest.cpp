// Threads as a workstation runs them, for ThreadSanitizer: an audio thread rendering blocks of 64
// at 48 kHz, a host thread automating at about 1 kHz and the main thread ticking the editor at
// 30 Hz with the user's gestures, buttons, presets and state loads at 20 Hz; and instances coming
// and going on four threads while their editors open and close. Every block passes O1 to O5 and
// allocates nothing; a watchdog fails the test when a thread makes no progress for two seconds.
//
// The threads are paced to the wall clock, as a host's are. KESTROVANE_THREADS_SECONDS sets how
// long the first test runs (CI runs it for 60 s under ThreadSanitizer).

#include "validation/AllocationCounter.h"
#include "validation/HostScript.h"
#include "validation/ValidationRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace validation;
using Clock = std::chrono::steady_clock;

namespace
{
// The first failure any thread reports; the others stop at the next chance.
class SharedFailure
{
public:
    // Only the first text is kept. The flag is raised after the text is stored, so a thread that
    // sees Failed() finds the text in place.
    void Report(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (text.empty())
            text = what;
        failed.store(true);
    }
    bool Failed() const { return failed.load(); }
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }

private:
    std::mutex mutex;
    std::string text;
    std::atomic<bool> failed{false};
};

// Fails the process when a watched counter stands still for two seconds: a deadlock would
// otherwise hang the test for ever.
class Watchdog
{
public:
    struct Watched
    {
        const char* name;
        const std::atomic<int64_t>* counter;
    };
    // The thread starts in the initialiser list and uses the mutex, the condition variable and the
    // flag at once, so it has to stay the last member: members are built in the order of their
    // declaration. The counters are held by pointer and must outlive the watchdog.
    explicit Watchdog(std::vector<Watched> watched)
        : watched(std::move(watched)), thread([this] { Run(); })
    {
    }
    ~Watchdog()
    {
        {
            // The flag is set under the mutex so that the change cannot fall between Run's test of
            // the flag and its wait, where the notification would be lost.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Run()
    {
        // The tests start their counters at 0, so -1 makes the first look count as progress and
        // starts the two seconds there.
        std::vector<int64_t> last(watched.size(), -1);
        std::vector<Clock::time_point> since(watched.size(), Clock::now());
        std::unique_lock<std::mutex> lock(mutex);
        // Wakes every 100 ms, or at once when stopped; the predicate also absorbs spurious
        // wake-ups. A counter that stands still is thus reported a little over two seconds after
        // its last change was seen.
        while (!wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping; }))
        {
            const Clock::time_point now = Clock::now();
            for (size_t i = 0; i < watched.size(); ++i)
            {
                const int64_t v = watched[i].counter->load();
                if (v != last[i])
                {
                    last[i] = v;
                    since[i] = now;
                }
                else if (now - since[i] > std::chrono::seconds(2))
                {
                    std::fprintf(
                        stderr,
                        "watchdog: the %s thread made no progress for two seconds (counter %" PRId64
                        "): deadlock or starvation\n",
                        watched[i].name, v);
                    std::fflush(stderr);
                    // Aborts instead of failing the test, because a deadlocked thread could never
                    // be joined and the test would not return.
                    std::abort();
                }
            }
        }
    }

    std::vector<Watched> watched;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

// O1 to O5 and the allocation count for one host render of noise below 0.999 in magnitude,
// which every path (processed, bypassed, master bypassed) must keep below 0.999.
std::string RenderAndCheck(CEffectProcess* process, int channels, int frames, Random& random,
                           int64_t block)
{
    constexpr uint32_t kSentinel = 0x7FA1B2C3u;
    constexpr int kGuard = 8;
    std::vector<float> in[2], out[2];
    const float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < channels; ++c)
    {
        in[c].resize(static_cast<size_t>(frames));
        for (float& v : in[c])
            v = static_cast<float>(random.Uniform(-0.9, 0.9));
        // Each output buffer holds the block between two guards of eight floats, all filled with
        // the sentinel bits. For 64 frames the guards are 0 to 7 and 72 to 79 and the block is 8
        // to 71. A place that still holds the sentinel afterwards was not written.
        out[c].assign(static_cast<size_t>(frames + 2 * kGuard), 0.0f);
        for (float& v : out[c])
            std::memcpy(&v, &kSentinel, sizeof(v));
        inputs[c] = in[c].data();
        outputs[c] = out[c].data() + kGuard;
    }
    // Blocks take turns through four floating-point modes of the calling thread, so block 5 runs
    // with the mode at index 1.
    const unsigned mode = kCallerFpModes[static_cast<size_t>(block % 4)];
    unsigned after = 0;
    AllocationTally tally;
    {
        // The count covers the render alone: the buffers are made before it and the message
        // strings after it. MXCSR is read before the default goes back, and the default goes back
        // before the checks do any arithmetic.
        ScopedAllocationCount count;
        WriteMxcsr(mode);
        process->Render(inputs, outputs, frames);
        after = ReadMxcsr();
        WriteMxcsr(kMxcsrDefault);
        tally = count.Tally();
    }
    const std::string where = "block " + std::to_string(block) + ": ";
    if (after != (mode & ~kMxcsrStatusFlags))
        return where + "O5 the caller's MXCSR did not come back";
    if (tally.allocations != 0 || tally.frees != 0)
        return where + "the render allocated";
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames + 2 * kGuard; ++i)
        {
            const float v = out[c][static_cast<size_t>(i)];
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof(bits));
            const bool inside = i >= kGuard && i < kGuard + frames;
            if (!inside && bits != kSentinel)
                return where + "O4 written outside the block";
            if (!inside)
                continue;
            // Asked before the finite test, because the sentinel is itself a NaN and would be
            // reported as O1.
            if (bits == kSentinel)
                return where + "O4 sample left unwritten";
            if (!std::isfinite(v))
                return where + "O1 not finite: " + DescribeFloat(v);
            if (std::fpclassify(v) == FP_SUBNORMAL)
                return where + "O2 subnormal: " + DescribeFloat(v);
            if (std::fabs(v) > kPeakLimitFloat)
                return where + "O3 above 0.999f: " + DescribeFloat(v);
        }
    return {};
}

void SleepUntil(Clock::time_point& deadline, Clock::duration period)
{
    // The deadline moves by one period from the last deadline, not from now, so short delays are
    // made up and the mean rate holds. With the audio thread's 1.33 ms, a delay of 20 ms is worked
    // off by blocks without sleep, while one of 80 ms is dropped by starting again from now.
    deadline += period;
    const Clock::time_point now = Clock::now();
    if (deadline < now - std::chrono::milliseconds(50))
        deadline = now; // far behind (a slow sanitizer): do not catch up in a burst
    std::this_thread::sleep_until(deadline);
}

// One of the user's actions in the editor, chosen in turn.
void UserAction(CEffectView* view, Random& random, int64_t n)
{
    // Knob positions in the view's coordinates. Like the button positions below they must follow
    // the editor's layout, or the clicks would miss without failing the test.
    static const int kKnobs[3][2] = {{48, 100}, {184, 100}, {328, 100}};
    switch (n % 9)
    {
    case 0:
    case 1:
    case 2:
    {
        // A knob gesture: press, drag, release (SetParameterFromGUI, then the undo record).
        const int* knob = kKnobs[random.Int(0, 2)];
        view->MouseDown(knob[0], knob[1], kHostButtonLeft, 0);
        int y = knob[1];
        // Three steps of up to 20 each way leave the pointer at most 60 from the press, and the
        // release comes at the last drag position.
        for (int step = 0; step < 3; ++step)
        {
            y += random.Int(-20, 20);
            view->MouseDrag(knob[0], y, 0);
        }
        view->MouseUp(knob[0], y, 0);
        break;
    }
    case 3: // Undo
        view->MouseDown(333, 194, kHostButtonLeft, 0);
        view->MouseUp(333, 194, 0);
        break;
    case 4: // Redo
        view->MouseDown(353, 194, kHostButtonLeft, 0);
        view->MouseUp(353, 194, 0);
        break;
    case 5: // AB Compare
        view->MouseDown(405, 194, kHostButtonLeft, 0);
        view->MouseUp(405, 194, 0);
        break;
    case 6: // AB Copy
        view->MouseDown(441, 194, kHostButtonLeft, 0);
        view->MouseUp(441, 194, 0);
        break;
    case 7: // Bypass or Saturation Mode
        if (random.Chance(0.5))
        {
            view->MouseDown(140, 161, kHostButtonLeft, 0);
            view->MouseUp(140, 161, 0);
        }
        else
        {
            view->MouseDown(297, 161, kHostButtonLeft, 0);
            view->MouseUp(297, 161, 0);
        }
        break;
    default: // the wheel, or the Saturation knob's range
    {
        if (random.Chance(0.7))
        {
            const int* knob = kKnobs[random.Int(0, 2)];
            view->MouseWheel(knob[0], knob[1], random.Int(-3, 3), 0);
        }
        else
        {
            SelectSaturationRange(view, random.Int(0, 1));
        }
        break;
    }
    }
}
} // namespace

TEST(KestrovaneThreads, AudioHostAndEditorThreadsRunTogether)
{
    const double seconds = StressSeconds(5.0);
    const uint64_t seed = 0x4B31A7E5C0DE0201ull;
    CEffectType* type = Bundle::Get().TypeForChannels(2);
    ASSERT_TRUE(type) << Bundle::Get().Error();
    std::unique_ptr<CEffectProcess> process(type->CreateProcess());
    ASSERT_TRUE(process);
    process->SetHostCode(kHostProTools);
    process->SetSampleRate(48000.0);
    process->SetMaxBlockSize(64);
    process->Initialize(2, 2);
    CEffectView* view = process->OpenView();
    ASSERT_TRUE(view);

    // Files and states for the loads, made before the threads start.
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    Random setup(seed);
    std::vector<std::string> programs, texts;
    std::vector<std::vector<unsigned char>> states;
    // Each round applies a random setting and stores it three ways, as FXP, text and chunk, so an
    // index means the same setting in all three lists. ASSERT can return from the test here
    // because no thread is running yet.
    for (int k = 0; k < 4; ++k)
    {
        const Setting s = RandomSetting(setup);
        ApplySetting(process.get(), view, s);
        programs.push_back(folder.File("setting" + std::to_string(k) + ".fxp"));
        texts.push_back(folder.File("setting" + std::to_string(k) + ".txt"));
        ASSERT_TRUE(
            Posted(RunPresetMenu(view, "Save setting to FXP", programs.back()), "Saved to FXP"));
        ASSERT_TRUE(Posted(RunPresetMenu(view, "Save setting to text file", texts.back()),
                           "Preset File Saved"));
        int32_t size = 0;
        process->GetChunkSize(process->ChunkIdentifier(), &size);
        states.emplace_back(static_cast<size_t>(size));
        process->GetChunk(process->ChunkIdentifier(),
                          reinterpret_cast<SFicPlugInChunk*>(states.back().data()));
    }
    // Saves during the run go to this file alone, so the four made above stay as they are for the
    // loads.
    const std::string scratch = folder.File("scratch.fxp");

    SharedFailure failure;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0}, events{0}, mainSteps{0};
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    {
        // The counters live outside this block and the threads are joined inside it, so the
        // watchdog also covers a join that hangs. Until the joins nothing here may return early:
        // destroying a joinable std::thread ends the program through std::terminate.
        Watchdog watchdog({{"audio", &blocks}, {"host automation", &events}, {"main", &mainSteps}});

        std::thread audio(
            [&]
            {
                // Each thread has its own generator. Sharing one would be a data race, and with
                // separate seeds each thread's draws repeat from run to run, though their
                // interleaving does not.
                Random random(seed + 1);
                Clock::time_point deadline = Clock::now();
                // 64 / 48000 s is 1.33 ms, about 750 blocks a second.
                const auto period = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(64.0 / 48000.0));
                for (int64_t b = 0; !stop.load() && !failure.Failed(); ++b)
                {
                    const std::string problem = RenderAndCheck(process.get(), 2, 64, random, b);
                    if (!problem.empty())
                        failure.Report("audio thread, " + problem);
                    blocks.fetch_add(1);
                    SleepUntil(deadline, period);
                }
            });

        std::thread host(
            [&]
            {
                Random random(seed + 2);
                Clock::time_point deadline = Clock::now();
                while (!stop.load() && !failure.Failed())
                {
                    const int param = random.Int(0, 4);
                    double value = 0.0;
                    switch (param)
                    {
                    case kParamInGain:
                    case kParamOutGain:
                        value = random.Uniform(-30.0, 30.0);
                        break;
                    case kParamSaturation:
                        value = random.Uniform(-5.0, 110.0);
                        break;
                    case kParamBypass:
                        // Nine in ten of these events switch Bypass off, so that blocks mostly go
                        // through the processing and not the copy.
                        value = random.Chance(0.9) ? 0.0 : 1.0;
                        break;
                    default:
                        value = random.Int(0, 5);
                        break;
                    }
                    // About one event in 50, some 20 a second, sends a NaN. The audio thread goes
                    // on checking that its output is finite.
                    if (random.Chance(0.02))
                        value = std::nan("");
                    process->SetControlValue(ControlOf(param), value);
                    if (random.Chance(0.002))
                        process->SetMasterBypass(random.Chance(0.3));
                    events.fetch_add(1);
                    SleepUntil(deadline, std::chrono::milliseconds(1));
                }
            });

        // The main thread: the editor's 30 Hz timer with a user action per tick, and a preset or
        // state load at 20 Hz.
        Random random(seed + 3);
        // Two schedules share this loop, ticks every 33.3 ms and loads every 50 ms, both due at
        // the start. While the threads run, the view is used from this thread alone.
        Clock::time_point nextTick = Clock::now(), nextLoad = Clock::now();
        const auto tickPeriod =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30.0));
        const auto loadPeriod = std::chrono::milliseconds(50);
        int64_t ticks = 0, loads = 0;
        while (Clock::now() < end && !failure.Failed())
        {
            const Clock::time_point now = Clock::now();
            if (now >= nextTick)
            {
                view->Tick();
                UserAction(view, random, ticks++);
                (void)process->Latency();
                // When the next tick is already past too, it is set from now, so a slow step gives
                // one late tick and no burst. The loads below follow the same rule.
                nextTick += tickPeriod;
                if (nextTick < now)
                    nextTick = now + tickPeriod;
                mainSteps.fetch_add(1);
            }
            if (now >= nextLoad)
            {
                const size_t k = static_cast<size_t>(random.Int(0, 3));
                // The six kinds take turns, so at 20 Hz each comes round every 300 ms, at whatever
                // point the audio thread has reached in its work.
                switch (loads++ % 6)
                {
                case 0:
                    RunPresetMenu(view, "Factory presets .../Kestrovane-" +
                                            std::string(1, char('A' + random.Int(0, 5))));
                    break;
                case 1:
                    RunPresetMenu(view, "Load setting from FXP", programs[k]);
                    break;
                case 2:
                    RunPresetMenu(view, "Load setting from text file", texts[k]);
                    break;
                case 3:
                    process->SetChunk(process->ChunkIdentifier(),
                                      reinterpret_cast<const SFicPlugInChunk*>(states[k].data()));
                    break;
                case 4:
                {
                    // Reads the state while the host thread is writing parameters, so the answer
                    // has no fixed value to check; what matters is that the calls run against the
                    // other threads.
                    bool equal = false;
                    process->CompareChunk(
                        process->ChunkIdentifier(),
                        reinterpret_cast<const SFicPlugInChunk*>(states[k].data()), &equal);
                    int32_t size = 0;
                    process->GetChunkSize(process->ChunkIdentifier(), &size);
                    std::vector<unsigned char> chunk(static_cast<size_t>(size));
                    process->GetChunk(process->ChunkIdentifier(),
                                      reinterpret_cast<SFicPlugInChunk*>(chunk.data()));
                    break;
                }
                default:
                    RunPresetMenu(view, "Save setting to FXP", scratch);
                    break;
                }
                nextLoad += loadPeriod;
                if (nextLoad < now)
                    nextLoad = now + loadPeriod;
                mainSteps.fetch_add(1);
            }
            // Sleeps until whichever comes first, so a pass may serve a tick, a load or both.
            std::this_thread::sleep_until(std::min(nextTick, nextLoad));
        }
        // Both threads test the flag once per loop, so they end after the block or event in hand.
        // CloseView comes after the joins, when no other thread uses the process any more.
        stop.store(true);
        audio.join();
        host.join();
        std::printf("[ figures  ] threads: %.0f s, %" PRId64 " audio blocks, %" PRId64
                    " host events, %" PRId64 " editor ticks, %" PRId64 " loads\n",
                    seconds, blocks.load(), events.load(), ticks, loads);
    }
    process->CloseView();
    EXPECT_FALSE(failure.Failed()) << failure.Text();
}

TEST(KestrovaneThreads, InstancesComeAndGoOnFourThreadsWhileEditorsOpenAndClose)
{
    const uint64_t seed = 0x4B31A7E5C0DE0202ull;
    ASSERT_TRUE(Bundle::Get().Loaded()) << Bundle::Get().Error();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    SharedFailure failure;
    // Set before the watchdog and the threads start, since a default-constructed std::atomic has
    // no defined value before C++20.
    std::atomic<int64_t> progress[kThreads];
    for (auto& p : progress)
        p.store(0);
    std::atomic<int> created{0};
    {
        Watchdog watchdog({{"first instance", &progress[0]},
                           {"second instance", &progress[1]},
                           {"third instance", &progress[2]},
                           {"fourth instance", &progress[3]}});
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            // t is captured by value because the loop changes it while earlier threads are
            // running. The rest is shared by reference and outlives the joins.
            threads.emplace_back(
                [&, t]
                {
                    Random random(seed + static_cast<uint64_t>(t));
                    for (int k = 0; k < kPerThread && !failure.Failed(); ++k)
                    {
                        // Mono and stereo alternate from instance to instance and from thread to
                        // thread: at k = 0 thread 0 makes a mono and thread 1 a stereo instance.
                        // The library is used at k = 4, 9 and so on to 49, which is 10 of each
                        // thread's 50.
                        const int channels = (t + k) % 2 + 1;
                        // Most from the bundle, some from the library linked into this program.
                        std::unique_ptr<CEffectProcess> process(
                            k % 5 == 4 ? CreateLibraryProcess(channels)
                                       : Bundle::Get().TypeForChannels(channels)->CreateProcess());
                        if (!process)
                        {
                            failure.Report("no process created");
                            return;
                        }
                        created.fetch_add(1);
                        process->SetSampleRate(k % 3 == 0 ? 48000.0 : 44100.0);
                        process->Initialize(channels, channels);
                        // Progress is counted after set-up, after each block and after the close,
                        // so the watchdog's two seconds apply to one such step and not to a whole
                        // instance.
                        progress[t].fetch_add(1);
                        CEffectView* view = process->OpenView();
                        for (int b = 0; b < 8 && view; ++b)
                        {
                            const std::string problem =
                                RenderAndCheck(process.get(), channels, 64, random, b);
                            if (!problem.empty())
                                failure.Report("instance " + std::to_string(t * kPerThread + k) +
                                               ", " + problem);
                            if (b % 2 == 0)
                                view->Tick();
                            // The view is closed and opened again between two blocks. The old
                            // pointer must not be used after CloseView, so it is replaced at once,
                            // and the loop ends if no new view comes.
                            if (b == 3)
                            {
                                process->CloseView();
                                view = process->OpenView();
                            }
                            progress[t].fetch_add(1);
                        }
                        // With even k the view is closed first; with odd k the process is
                        // destroyed while its view is still open.
                        if (k % 2 == 0)
                            process->CloseView();
                        progress[t].fetch_add(1);
                    }
                });
        }
        for (auto& thread : threads)
            thread.join();
    }
    std::printf("[ figures  ] threads: %d instances created and destroyed on %d threads\n",
                created.load(), kThreads);
    EXPECT_EQ(created.load(), kThreads * kPerThread);
    EXPECT_FALSE(failure.Failed()) << failure.Text();
}
