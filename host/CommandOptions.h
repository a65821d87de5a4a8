#pragma once
// The options of one command, parsed with CLI11: "--name value" and "--name=value", "--" ends the
// options (so a file may be called "-x.wav"), and -h or --help asks for the command's help.
// Everything else about the words (which values are valid, how many files) is checked by the
// command, which prints its own messages; this only reports what the words themselves get wrong.

#include <memory>
#include <string>
#include <vector>

namespace CLI
{
class App;
}

class CommandOptions
{
public:
    // command names the messages ("kestrovane COMMAND: ..."); printHelp prints the help text.
    CommandOptions(std::string command, void (*printHelp)());
    ~CommandOptions();
    CommandOptions(const CommandOptions&) = delete;
    CommandOptions& operator=(const CommandOptions&) = delete;

    // An option with one value; the last one given counts. missing is the usage message when the
    // option ends the line without its value.
    void Value(const std::string& name, std::string& value, std::string missing);
    // An option without a value.
    void Flag(const std::string& name, bool& value);
    // The words that are not options, in order.
    void Files(std::vector<std::string>& files);

    // kParsed when the command should go on; otherwise the exit code to return: kExitOk after
    // printing the help, kExitUsage after a message.
    static constexpr int kParsed = -1;
    int Parse(const std::vector<std::string>& args);

    // Whether the option was on the command line.
    bool Given(const std::string& name) const;

private:
    std::string command;
    void (*printHelp)();
    std::unique_ptr<CLI::App> app;
    std::vector<std::pair<std::string, std::string>> missingMessages; // option, message
    bool help = false;
};

// The top-level words before the command: [--bundle PATH] [--version] [-h|--help] COMMAND ARGS.
struct TopLevelOptions
{
    std::string bundlePath;
    bool version = false;
    bool help = false;
    std::string command;           // empty when none was given
    std::vector<std::string> rest; // the command's own arguments
};

// kParsed, or kExitUsage after a message.
int ParseTopLevel(int argc, char** argv, TopLevelOptions& options);
