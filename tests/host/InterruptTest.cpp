/*
 * Interrupts a running render with each of three signals and checks that the earlier output file
 * survives unchanged with nothing left beside it. The test starts the program itself instead of
 * using RunHost, because it needs the process id while the render is still going. It polls the
 * process's open files until the output is being written, sends the signal, then waits for the
 * exit and inspects the folder.
 */
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A minute of 16-bit stereo: long enough that a render with one-frame blocks is still running
// when the signal arrives.
bool WriteLongWav(const std::string& path)
{
    std::vector<float> samples(size_t(60) * 44100 * 2);
    // The samples run from -0.5 up to just under 0.5, so the conversion to 16 bits does not clip.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>((i * 37) % 20000) / 10000.0f - 0.5f;
    return WriteAudio(path, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
}

// True once the process holds a file open in folder other than skip: its output being written.
bool WritesInto(pid_t pid, const std::string& folder, const std::string& skip)
{
    // Descriptors can close and the process can end during the scan. Errors then give an empty
    // listing or an empty target, which does not match the folder.
    std::error_code ignored;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, ignored))
    {
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.rfind(folder + "/", 0) == 0 && target != skip)
            return true;
    }
    return false;
}
} // namespace

TEST(ProcessCommand, InterruptedRenderLeavesNoFileAndKeepsTheOldOutput)
{
    ScratchFolder dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(WriteLongWav(dir.File("in.wav")));
    const std::string program = KESTROVANE_BINARY_DIR "/kestrovane";
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");

    // The expected codes are 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15
    // and gives 143, SIGHUP is 1 and gives 129.
    const struct
    {
        int signal;
        int exitCode;
    } kCases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.signal);
        {
            std::ofstream(out, std::ios::binary) << "the old output";
        }
        const char* argv[] = {program.c_str(), "process", in.c_str(), out.c_str(),
                              "--block",       "1",       nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr,
                              const_cast<char* const*>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline)
        {
            writing = WritesInto(pid, dir.path, in);
            if (!writing)
                std::this_thread::yield();
        }
        // This failure does not end the test, so the child is still signalled and waited for.
        EXPECT_TRUE(writing) << "the render never opened its output";
        kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The program must catch the signal and exit by itself; being killed by it would leave no
        // exit code to compare.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(ReadWholeFile(out), "the old output");
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    }
}
