/*
 * Turns command-line words into variables in two stages, with CLI11 doing the splitting.
 * ParseTopLevel takes the words before the command and keeps the remainder unparsed; a
 * CommandOptions object then parses that remainder for the command. Its user registers options
 * first, calls Parse, and may then ask Given. CLI11 holds references to the registered variables,
 * so they must outlive Parse. Messages are printed here, and the caller just returns the exit
 * code.
 */
#include "host/CommandOptions.h"
#include "host/HostCommon.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace
{
// CLI11 reports a value missing at the end of the line; the option is then the last word.
std::string OptionOfLastWord(const std::vector<std::string>& args)
{
    if (args.empty())
        return std::string();
    const std::string& last = args.back();
    // "--bits=16" gives "--bits"; without a '=' find returns npos and the whole word is kept.
    return last.substr(0, last.find('='));
}
} // namespace

CommandOptions::CommandOptions(std::string commandName, void (*help)())
    : command(std::move(commandName)), printHelp(help), app(std::make_unique<CLI::App>())
{
    // Drops CLI11's built-in help flag, which would leave parse by an exception; -h is an ordinary
    // flag tested afterwards.
    app->set_help_flag();
    // Unknown words are collected and reported in this program's own words.
    app->allow_extras();
    app->add_flag("-h,--help", this->help);
}

// Defined here because the header only declares CLI::App, and unique_ptr needs the complete type
// to delete it.
CommandOptions::~CommandOptions() = default;

void CommandOptions::Value(const std::string& name, std::string& value, std::string missing)
{
    // By default CLI11 rejects a repeated option; with TakeLast, "--bits 16 --bits 24" leaves 24.
    app->add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    missingMessages.emplace_back(name, std::move(missing));
}

void CommandOptions::Flag(const std::string& name, bool& value)
{
    app->add_flag(name, value);
}

void CommandOptions::Files(std::vector<std::string>& files)
{
    app->add_option("files", files);
}

int CommandOptions::Parse(const std::vector<std::string>& args)
{
    // CLI11 would take the word after "--name=" as the value; an empty value is a missing one.
    for (const std::string& word : args)
    {
        if (word == "--")
            break;
        if (word.size() < 2 || word.back() != '=')
            continue;
        const std::string option = word.substr(0, word.size() - 1);
        for (const auto& [name, message] : missingMessages)
            if (name == option)
            {
                ReportError(command, message);
                return kExitUsage;
            }
    }
    // CLI11 takes words from the back of the vector and consumes them, so it gets a reversed copy.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try
    {
        app->parse(reversed);
    }
    catch (const CLI::ArgumentMismatch&)
    {
        // ArgumentMismatch derives from ParseError, so its handler has to come first to be
        // reached.
        const std::string option = OptionOfLastWord(args);
        for (const auto& [name, message] : missingMessages)
            if (name == option)
            {
                ReportError(command, message);
                return kExitUsage;
            }
        ReportError(command, option + " needs a value");
        return kExitUsage;
    }
    catch (const CLI::ParseError& e)
    {
        ReportError(command, e.what());
        return kExitUsage;
    }
    // Tested before the leftover words, so "--help --nosuch" prints the help; a parse error above
    // still wins.
    if (help)
    {
        printHelp();
        return kExitOk;
    }
    for (const std::string& extra : app->remaining())
    {
        if (extra == "--")
            continue;
        ReportError(command, "unknown option '" + extra + "'");
        return kExitUsage;
    }
    return kParsed;
}

bool CommandOptions::Given(const std::string& name) const
{
    const CLI::Option* option = app->get_option_no_throw(name);
    // The count tells a typed value from an equal default; an unregistered name gives null and so
    // false.
    return option && option->count() > 0;
}

int ParseTopLevel(int argc, char** argv, TopLevelOptions& options)
{
    CLI::App app;
    app.set_help_flag();
    // Parsing stops at the command: what follows is the command's to parse.
    app.prefix_command();
    app.allow_extras();
    app.add_option("--bundle", options.bundlePath);
    app.add_flag("--version", options.version);
    app.add_flag("-h,--help", options.help);
    std::vector<std::string> reversed;
    for (int i = argc - 1; i >= 1; --i)
        reversed.emplace_back(argv[i]);
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::ArgumentMismatch&)
    {
        ReportError("", "--bundle needs the path of the plug-in bundle");
        return kExitUsage;
    }
    catch (const CLI::ParseError& e)
    {
        ReportError("", std::string(e.what()) + " (see 'kestrovane --help')");
        return kExitUsage;
    }
    std::vector<std::string> rest = app.remaining();
    if (!rest.empty() && rest.front() == "--")
        rest.erase(rest.begin());
    // A lone "-" passes this test and is taken as the command's name.
    if (!rest.empty() && rest.front().size() > 1 && rest.front()[0] == '-')
    {
        ReportError("", "unknown option '" + rest.front() + "' (see 'kestrovane --help')");
        return kExitUsage;
    }
    if (!rest.empty())
    {
        options.command = rest.front();
        options.rest.assign(rest.begin() + 1, rest.end());
    }
    return CommandOptions::kParsed;
}
